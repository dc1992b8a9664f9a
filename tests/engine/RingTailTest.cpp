// The tail hosts are told: after it, the longest ring the settings allow
// has fallen 120 dB below the output's peak, and the figure is not loose.
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// All three user bells on one 20 Hz pole, at the top of their Q and gain,
// behind the steepest high-pass at its lowest frequency.
EngineSettings worstRing()
{
    SnapshotValues v;
    v.mode = Mode::drums;
    for (size_t b = 0; b < 3; ++b)
    {
        v.eq.bellFreq[b] = 20.0f;
        v.eq.bellGain[b] = 15.0f;
        v.eq.bellQ[b] = 10.0f;
    }
    v.eq.hp = 21.0f; // 20 Hz is "Off"
    v.eq.hpSlope = 2.0f;
    return makeEngineSettings(v, MatchTargets {});
}

EngineSettings heavyKick()
{
    SnapshotValues v;
    v.mode = Mode::kick;
    for (float& k : v.macros.knob)
        k = 1.0f;
    v.clip = 1.0f;
    return makeEngineSettings(v, MatchTargets {});
}

struct Ring
{
    double peak = 0.0;
    double tailSeconds = 0.0; // as reported
    double ringSeconds = 0.0; // from the input's end to the last output above -120 dB of the peak
};

// Plays `input` (mono, into both channels), then silence for the tail and
// one second more. The rate's tail is what the engine reports.
Ring ring(const EngineSettings& settings, double rate, const std::vector<float>& input)
{
    DrumEngine engine;
    engine.setTarget(settings);
    engine.prepare(rate);
    Ring result;
    result.tailSeconds = engine.ringTailSeconds();
    const size_t tail = static_cast<size_t>(std::ceil(result.tailSeconds * rate));
    std::vector<float> l(input.size() + tail + static_cast<size_t>(rate), 0.0f);
    std::copy(input.begin(), input.end(), l.begin());
    std::vector<float> r = l;
    for (size_t done = 0; done < l.size(); done += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, l.size() - done));
        engine.process(l.data() + done, r.data() + done, n);
    }
    std::vector<double> y(l.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        y[i] = std::max(std::fabs(l[i]), std::fabs(r[i]));
        result.peak = std::max(result.peak, y[i]);
    }
    for (size_t i = y.size(); i-- > input.size();)
        if (y[i] > 1.0e-6 * result.peak)
        {
            result.ringSeconds = static_cast<double>(i + 1 - input.size()) / rate;
            break;
        }
    return result;
}

TEST(RingTail, TheLongestRingEndsWithinTheReportedTailAndNotMuchEarlier)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        // A 20 Hz tone held until the bells ring at their full level, low
        // enough for the limiter to leave it alone (+45 dB of bells).
        const Ring r = ring(worstRing(), rate, testsig::sine(rate, 20.0, static_cast<size_t>(6.0 * rate), 1.0e-3));
        EXPECT_GT(r.peak, 0.05);
        EXPECT_LE(r.ringSeconds, r.tailSeconds);
        // A tail much longer than the ring would keep hosts rendering for
        // nothing.
        EXPECT_GT(r.ringSeconds, 0.9 * r.tailSeconds);
    }
}

TEST(RingTail, OtherRingsEndWithinTheTail)
{
    const double rate = 48000.0;
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 0.5f;
    struct Case
    {
        const char* name;
        EngineSettings settings;
        std::vector<float> input;
    };
    const Case cases[] = {
        { "impulse into the worst ring", worstRing(), impulse },
        { "drums into the heaviest kick", heavyKick(), testsig::drumStream(rate, static_cast<size_t>(rate), 5).l },
        { "a 45 Hz kick into the heaviest kick", heavyKick(),
          testsig::sweepKick(rate, 150.0, 45.0, 0.03, 0.5, 0.9, 0.15) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Ring r = ring(c.settings, rate, c.input);
        EXPECT_GT(r.peak, 1.0e-3);
        EXPECT_LE(r.ringSeconds, r.tailSeconds);
    }
}
} // namespace
