#include "ClipStage.h"
#include "LoudnessTestUtil.h"
#include "OversamplingReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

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
