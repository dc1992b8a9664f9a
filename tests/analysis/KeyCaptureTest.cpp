// The kick key's capture takes a run of +0 pairs at once. Whatever the runs,
// the window must hold exactly what the sample-by-sample capture below
// (the capture as first written) holds: hits, silences longer than the
// window and the pre-roll, -0 and a sample beyond the limit.
#include "HitBuffers.h"
#include "HitDetector.h"
#include "KeyCapture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Keeps the samples around the loudest one so far: up to 5 ms before it, the sample itself, then
// what follows until the window is full. A louder sample starts the window again.
struct ReferenceCapture
{
    std::vector<float> preroll, window;
    // prerollIndex is the next slot to write, which in a full ring holds the oldest sample; only
    // the first filled entries of window are valid.
    int prerollLength = 0, prerollIndex = 0, filled = 0;
    long long received = 0;
    float loudest = 0.0f;

    explicit ReferenceCapture(double rate)
        : preroll(static_cast<size_t>(std::max(1, static_cast<int>(0.005 * rate)))),
          window(static_cast<size_t>(HitBuffers::capacity))
    {
        prerollLength = static_cast<int>(preroll.size());
    }

    void add(float left, float right)
    {
        const float x = sanitiseSample(left) + sanitiseSample(right);
        const float magnitude = std::fabs(x);
        // The first sample opens the window even when it is zero; after that only a strictly
        // louder one restarts it, so an equal peak is just appended.
        if (received == 0 || magnitude > loudest)
        {
            loudest = magnitude;
            const int back = static_cast<int>(std::min<long long>(received, prerollLength));
            // Copies the ring oldest first. With length 240, index 10 and a full ring, k = 0 reads
            // slot 10, k = 230 wraps to slot 0 and k = 239 ends at slot 9. Adding the length keeps
            // the dividend from going negative.
            for (int k = 0; k < back; ++k)
                window[static_cast<size_t>(k)] =
                    preroll[static_cast<size_t>((prerollIndex - back + k + prerollLength) % prerollLength)];
            window[static_cast<size_t>(back)] = x;
            filled = back + 1;
        }
        else if (filled < static_cast<int>(window.size()))
        {
            window[static_cast<size_t>(filled++)] = x;
        }
        // Stored only now, so that the copy above holds just the samples before x.
        preroll[static_cast<size_t>(prerollIndex)] = x;
        prerollIndex = (prerollIndex + 1) % prerollLength;
        ++received;
    }
};

struct CaptureCase
{
    double rate;
    std::vector<int> cuts; // run lengths, repeated
    bool silenceFirst;     // the very first samples are +0
};

class KeyCaptureRuns : public ::testing::TestWithParam<CaptureCase>
{
};

TEST_P(KeyCaptureRuns, SilentRunsLeaveTheWindowSingleSamplesDo)
{
    const auto p = GetParam();
    const size_t rate = static_cast<size_t>(p.rate);
    testsig::Stereo part;
    const auto append = [&part](const testsig::Stereo& s)
    {
        part.l.insert(part.l.end(), s.l.begin(), s.l.end());
        part.r.insert(part.r.end(), s.r.begin(), s.r.end());
    };
    if (p.silenceFirst)
        append(testsig::Stereo(rate / 10));
    // Quiet hits, then louder ones after silences shorter and longer than
    // the window, with a -0 stretch and an out-of-range sample among them.
    testsig::Stereo quiet = testsig::drumStream(p.rate, rate / 2, 3);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet.l[i] *= 0.1f, quiet.r[i] *= 0.1f;
    append(quiet);
    append(testsig::Stereo(rate / 3));
    testsig::Stereo negativeZeros(rate / 50);
    std::fill(negativeZeros.r.begin(), negativeZeros.r.end(), -0.0f);
    append(negativeZeros);
    // Two seconds are 96000 samples at 48 kHz, more than the 65536 the window holds, whereas the
    // earlier third of a second is 16000.
    append(testsig::Stereo(2 * rate));
    testsig::Stereo loud = testsig::drumStream(p.rate, rate / 4, 5);
    loud.l[loud.size() / 2] = 3.0e7f;
    append(loud);
    append(testsig::Stereo(rate / 7));

    KeyCapture capture;
    capture.prepare(p.rate);
    ReferenceCapture reference(p.rate);
    size_t at = 0;
    for (size_t c = 0; at < part.size(); ++c)
    {
        const int n =
            static_cast<int>(std::min<size_t>(static_cast<size_t>(p.cuts[c % p.cuts.size()]), part.size() - at));
        capture.add(part.l.data() + at, part.r.data() + at, n);
        for (int k = 0; k < n; ++k)
            reference.add(part.l[at + static_cast<size_t>(k)], part.r[at + static_cast<size_t>(k)]);
        at += static_cast<size_t>(n);
        // Equal lengths come first, since the byte comparison reads that many samples from both.
        // memcmp also tells -0 from +0, which == would not.
        ASSERT_EQ(capture.length(), reference.filled) << "at sample " << at;
        ASSERT_EQ(std::memcmp(capture.data(), reference.window.data(), sizeof(float) * static_cast<size_t>(reference.filled)),
                  0)
            << "at sample " << at;
    }
}

// The pre-roll is 240, 220 and 480 samples at these rates, so runs of 32, 1, 13 and 7 stay inside
// it while 256, 441 and 4096 exceed it.
INSTANTIATE_TEST_SUITE_P(Cuts, KeyCaptureRuns,
                         ::testing::Values(CaptureCase { 48000.0, { 32 }, false },
                                           CaptureCase { 44100.0, { 256, 1, 441, 13 }, true },
                                           CaptureCase { 96000.0, { 4096, 7 }, true }));
} // namespace
