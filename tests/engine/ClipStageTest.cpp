#include "ClipStage.h"
#include "LoudnessTestUtil.h"
#include "OversamplingReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

using namespace loudtest;

namespace
{
constexpr double rate = 48000.0;

ClipStage makeClip(float db, int type)
{
    ClipStage c;
    c.prepare(rate);
    c.redesign(db, type);
    return c;
}

void runClip(ClipStage& c, std::vector<float>& l, std::vector<float>& r, bool engaged, float& gain, float step = 0.0f,
             int chunk = 32)
{
    const int n = static_cast<int>(l.size());
    for (int i = 0; i < n; i += chunk)
        c.process(l.data() + i, r.data() + i, std::min(chunk, n - i), engaged, gain, step);
}

double referenceShape(double m, double t, int curve)
{
    if (curve == Clipper::hard)
        return std::min(m, t);
    const double k = (curve == Clipper::soft ? 0.75 : 0.25) * t;
    return m > k ? k + (t - k) * std::tanh((m - k) / (t - k)) : m;
}
} // namespace

TEST(ClipStage, ZeroDepthIsExactly32SampleDelayBitForBit)
{
    for (int type : { 0, 1, 2 })
        for (bool engaged : { true, false })
        {
            ClipStage c = makeClip(0.0f, type);
            auto l = noise(1500, 3.0, 3), r = noise(1500, 0.2, 4);
            const auto inL = l, inR = r;
            float gain = 1.0f;
            runClip(c, l, r, engaged, gain, 0.0f, 11);
            for (int i = 0; i < 1500; ++i)
            {
                ASSERT_EQ(l[static_cast<size_t>(i)], i >= 32 ? inL[static_cast<size_t>(i - 32)] : 0.0f) << i;
                ASSERT_EQ(r[static_cast<size_t>(i)], i >= 32 ? inR[static_cast<size_t>(i - 32)] : 0.0f) << i;
            }
        }
}

TEST(ClipStage, NotEngagedPassesDelayedEvenWithDepth)
{
    ClipStage c = makeClip(6.0f, Clipper::hard);
    auto l = sine(rate, 200.0, 1000, 0.9), r = l;
    const auto in = l;
    float gain = 1.0f;
    runClip(c, l, r, false, gain);
    for (int i = 32; i < 1000; ++i)
        ASSERT_EQ(l[static_cast<size_t>(i)], in[static_cast<size_t>(i - 32)]);
}

TEST(ClipStage, CurvesBendWhereTheirKneesSay)
{
    const float t = 0.5f;
    struct Case
    {
        int curve;
        float knee; // fraction of the threshold
    } cases[] = { { Clipper::soft, 0.75f }, { Clipper::round, 0.25f }, { Clipper::hard, 1.0f } };
    for (const auto& c : cases)
    {
        for (float frac : { 0.1f, 0.2f, 0.3f, 0.5f, 0.74f, 0.76f, 0.9f, 1.0f, 1.5f, 4.0f, 100.0f })
        {
            const float v = frac * t;
            const float got = Clipper::shape(v, t, c.curve);
            EXPECT_NEAR(got, referenceShape(v, t, c.curve), 1e-6) << c.curve << " at " << frac;
            EXPECT_EQ(Clipper::shape(-v, t, c.curve), -got) << "odd symmetry";
            EXPECT_LE(got, t) << "never above the threshold";
            if (frac <= c.knee)
                EXPECT_EQ(got, v) << c.curve << " bends below its knee at " << frac;
            else if (frac < 2.0f)
                EXPECT_LT(got, v - 1e-6f) << c.curve << " does not bend above its knee at " << frac;
        }
    }
}

TEST(ClipStage, HardSixDbCutsSteadySineAtHalfItsPeak)
{
    // 100 Hz, peak 0.8, gain 0 dB: the envelope holds 0.8, the threshold sits
    // 6 dB below it (0.501 x 0.8). Band-limiting leaves a small ripple.
    ClipStage c = makeClip(6.0f, Clipper::hard);
    auto l = sine(rate, 100.0, 24000, 0.8), r = l;
    float gain = 1.0f;
    runClip(c, l, r, true, gain);
    // The envelope holds the sampled peak and sags by the 500 ms decay between
    // peaks (2 % per period).
    EXPECT_NEAR(c.getPeakEnvelope(), 0.8f, 0.02f);
    float peak = 0.0f;
    int nearTop = 0;
    for (int i = 4800; i < 24000; ++i)
    {
        const float a = std::fabs(l[static_cast<size_t>(i)]);
        peak = std::max(peak, a);
        nearTop += std::fabs(a - 0.501f * 0.8f) < 0.01f;
    }
    EXPECT_NEAR(peak / 0.8f, 0.501f, 0.015f);
    // The flat top holds for about a third of each period.
    EXPECT_GT(nearTop, (24000 - 4800) / 4);
}

TEST(ClipStage, SoftAndRoundBendASineByTheirKnees)
{
    // Steady 100 Hz sine with 6 dB depth: Soft keeps its top closer to the
    // threshold than Round, and Round already bends levels Soft leaves alone.
    auto peakOf = [](int curve)
    {
        ClipStage c = makeClip(6.0f, curve);
        auto l = sine(rate, 100.0, 24000, 1.0), r = l;
        float gain = 1.0f;
        runClip(c, l, r, true, gain);
        float peak = 0.0f;
        for (int i = 4800; i < 24000; ++i)
            peak = std::max(peak, std::fabs(l[static_cast<size_t>(i)]));
        return peak;
    };
    const double t = std::pow(10.0, -6.0 / 20.0);
    const double soft = peakOf(Clipper::soft), round = peakOf(Clipper::round);
    EXPECT_NEAR(soft, referenceShape(1.0, t, Clipper::soft), 0.01);
    EXPECT_NEAR(round, referenceShape(1.0, t, Clipper::round), 0.01);
    EXPECT_LT(round, soft);
}

TEST(ClipStage, MatchesDirectFormReferenceWithRampingGain)
{
    // Drum-like hits, Round curve, 9 dB depth, gain ramping from 1 to 2:
    // against the plain per-channel description.
    for (int curve : { 0, 1, 2 })
    {
        ClipStage c = makeClip(9.0f, curve);
        std::vector<float> l(4000), r(4000);
        const auto nz = noise(4000, 0.5, 9);
        for (int i = 0; i < 4000; ++i)
        {
            const double env = std::exp(-(i % 1000) / 150.0);
            l[static_cast<size_t>(i)] =
                static_cast<float>(env * std::sin(2 * pi * 70.0 * i / rate)) + nz[static_cast<size_t>(i)] * 0.2f;
            r[static_cast<size_t>(i)] = static_cast<float>(env * 0.6 * std::sin(2 * pi * 3000.0 * i / rate));
        }
        const auto inL = l, inR = r;
        float gain = 1.0f;
        const float step = 1.0f / 4000.0f;
        runClip(c, l, r, true, gain, step, 32);
        EXPECT_NEAR(gain, 2.0f, 1e-3f);

        Reference4x refL, refR;
        const double decay = std::exp(-1.0 / (0.5 * rate));
        const double ratio = std::pow(10.0, -9.0 / 20.0);
        double env = 0.0, maxErr = 0.0;
        float g = 1.0f;
        for (int i = 0; i < 4000; ++i)
        {
            g += step;
            const float a = g * inL[static_cast<size_t>(i)], b = g * inR[static_cast<size_t>(i)];
            env = std::max({ env * decay, static_cast<double>(std::fabs(a)), static_cast<double>(std::fabs(b)) });
            const double t = std::max(1e-4, env * ratio);
            auto shape = [&](float v)
            { return static_cast<float>(std::copysign(referenceShape(std::fabs(v), t, curve), v)); };
            const float outL = refL.process(a, shape).second;
            const float outR = refR.process(b, shape).second;
            maxErr = std::max({ maxErr, std::fabs(outL - static_cast<double>(l[static_cast<size_t>(i)])),
                                std::fabs(outR - static_cast<double>(r[static_cast<size_t>(i)])) });
        }
        EXPECT_LT(maxErr, 2e-5) << "curve " << curve;
    }
}

TEST(ClipStage, NonFiniteSampleDoesNotFreezeTheThreshold)
{
    ClipStage c = makeClip(6.0f, Clipper::hard);
    auto l = sine(rate, 100.0, 48000, 0.5), r = l;
    l[1000] = std::numeric_limits<float>::infinity();
    r[1001] = std::numeric_limits<float>::quiet_NaN();
    float gain = 1.0f;
    runClip(c, l, r, true, gain);
    EXPECT_NEAR(c.getPeakEnvelope(), 0.5f, 0.02f);
    for (int i = 2000; i < 48000; ++i)
        ASSERT_TRUE(std::isfinite(l[static_cast<size_t>(i)]) && std::isfinite(r[static_cast<size_t>(i)])) << i;
}

namespace
{
// Leaves a stretch of the stack below the caller full of zeros, where the
// next call's scratch will lie: a read of scratch the stage never wrote
// then sees zeros (a threshold of 0, a division by zero) instead of
// whatever happened to be there.
__attribute__((noinline)) void zeroTheStackBelow()
{
    volatile float junk[16384];
    for (float& v : const_cast<float(&)[16384]>(junk))
        v = 0.0f;
    (void) junk[0];
}
} // namespace

TEST(ClipStage, ShortRunsNeverComputeOnUnwrittenLanes)
{
    // Runs shorter than a vector leave lanes past their end; the shaping
    // runs over whole vectors, so those lanes must hold defined, harmless
    // values (a real threshold, silence), never scratch nobody wrote. A
    // zero threshold would divide by zero in the soft and round curves and
    // raise the floating-point flags this checks.
    for (int curve : { Clipper::soft, Clipper::round, Clipper::hard })
        for (int n : { 1, 5, 17, 31 })
        {
            ClipStage c = makeClip(6.0f, curve);
            std::vector<float> l = sine(rate, 500.0, n, 0.8), r = sine(rate, 300.0, n, 0.6);
            float gain = 1.0f;
            zeroTheStackBelow();
            std::feclearexcept(FE_ALL_EXCEPT);
            c.process(l.data(), r.data(), n, true, gain, 0.0f);
            EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW))
                << "curve " << curve << ", " << n << " samples";
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(l[static_cast<size_t>(i)]) && std::isfinite(r[static_cast<size_t>(i)]));
        }
}

TEST(ClipStage, SkippingIdleRunsGivesTheSameBitsAsUpsamplingThem)
{
    // Stretches with the clipper off (runs moved through the input history
    // only) and on, of lengths around the 32- and 64-sample histories, cut
    // into runs of every length: the clipper that skips must give the bits
    // of the one that upsamples every idle run, from the first sample it
    // engages again on. The signal is loud (deep shaping) with a stretch of
    // zeros and -0 inside, and both rest checks must agree at the end.
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, bool>> stretches; // samples, engaged
    };
    const Case cases[] = {
        { "off first", { { 700, false }, { 400, true }, { 300, false } } },
        { "short gaps", { { 200, true }, { 31, false }, { 50, true }, { 32, false }, { 40, true }, { 33, false },
                          { 90, true }, { 63, false }, { 20, true }, { 64, false }, { 70, true }, { 65, false }, { 9, true } } },
        { "long gaps", { { 300, true }, { 5000, false }, { 1, true }, { 900, false }, { 600, true }, { 6000, false } } },
    };
    for (int curve : { Clipper::soft, Clipper::hard, Clipper::round })
        for (const auto& test : cases)
        {
            ClipStage skipping = makeClip(9.0f, curve), upsampling = makeClip(9.0f, curve);
            upsampling.setSkipIdle(false);
            int total = 0;
            for (const auto& s : test.stretches)
                total += s.first;
            auto l = noise(static_cast<size_t>(total), 2.5, 11), r = noise(static_cast<size_t>(total), 1.5, 12);
            for (int i = total / 3; i < total / 3 + 200 && i < total; ++i)
            {
                l[static_cast<size_t>(i)] = i % 2 == 0 ? -0.0f : 0.0f;
                r[static_cast<size_t>(i)] = -0.0f;
            }
            auto l2 = l, r2 = r;
            testsig::Noise cuts(7);
            float gainA = 0.5f, gainB = 0.5f;
            bool skipped = false;
            int at = 0;
            for (const auto& s : test.stretches)
                for (int end = at + s.first; at < end;)
                {
                    const int n = std::min(end - at, 1 + static_cast<int>(cuts.bits() % 32u));
                    const float step = s.second ? 0.0001f : 0.0f;
                    skipping.process(l.data() + at, r.data() + at, n, s.second, gainA, step);
                    upsampling.process(l2.data() + at, r2.data() + at, n, s.second, gainB, step);
                    skipped = skipped || skipping.isSkipping();
                    at += n;
                }
            EXPECT_TRUE(skipped) << test.name;
            EXPECT_FALSE(upsampling.isSkipping());
            EXPECT_EQ(0, std::memcmp(l.data(), l2.data(), l.size() * sizeof(float))) << test.name << ", curve " << curve;
            EXPECT_EQ(0, std::memcmp(r.data(), r2.data(), r.size() * sizeof(float))) << test.name << ", curve " << curve;
            EXPECT_EQ(gainA, gainB);
            EXPECT_EQ(skipping.getPeakEnvelope(), upsampling.getPeakEnvelope());
        }
}

TEST(ClipStage, ASkippingClipperRestsWhenTheUpsamplingOneDoes)
{
    // Idle and skipping, its 4x history stands for the last 63 inputs: after
    // a sound too quiet to hold the peak envelope, it must come to rest on
    // the same silent sample as the clipper that upsamples (the engine's
    // sleep waits for it).
    ClipStage skipping = makeClip(6.0f, Clipper::hard), upsampling = makeClip(6.0f, Clipper::hard);
    upsampling.setSkipIdle(false);
    auto l = noise(400, 5e-5, 3), r = noise(400, 5e-5, 4);
    auto l2 = l, r2 = r;
    float gainA = 1.0f, gainB = 1.0f;
    runClip(skipping, l, r, false, gainA);
    runClip(upsampling, l2, r2, false, gainB);
    ASSERT_TRUE(skipping.isSkipping());
    int restedAt = -1;
    for (int i = 0; i < 100; ++i)
    {
        float zl = 0.0f, zr = 0.0f, zl2 = 0.0f, zr2 = 0.0f;
        skipping.process(&zl, &zr, 1, false, gainA, 0.0f);
        upsampling.process(&zl2, &zr2, 1, false, gainB, 0.0f);
        ASSERT_EQ(skipping.isAtRest(), upsampling.isAtRest()) << "silent sample " << i;
        if (restedAt < 0 && skipping.isAtRest())
            restedAt = i;
    }
    EXPECT_EQ(restedAt, 62); // the oldest input a 4x history value reads
}
