#include "Compressor.h"
#include "TestSignals.h"
#include "TransientShaper.h"

#include <gtest/gtest.h>

using namespace testsig;

namespace
{
Compressor makeCompressor(double sr, CompressorSettings s)
{
    Compressor c;
    c.prepare(sr);
    c.redesign(s);
    c.snapMakeup();
    return c;
}
} // namespace

TEST(Compressor, StaticCurveWithSoftKnee)
{
    CompressorSettings s;
    s.thresholdDb = -20.0f;
    s.ratio = 4.0f;
    s.kneeDb = 6.0f;
    const Compressor c = makeCompressor(48000.0, s);
    const float slope = 0.75f;

    struct Case
    {
        float level, expected;
    };
    const Case cases[] = {
        { -40.0f, 0.0f },                 // far below
        { -23.0001f, 0.0f },              // just below the knee
        { -23.0f, 0.0f },                 // knee start
        { -20.0f, slope * 9.0f / 12.0f }, // at the threshold: 0.75 x slope
        { -17.0f, slope * 3.0f },         // knee end meets the line
        { -10.0f, slope * 10.0f },        // above: the ratio line
    };
    for (const auto& t : cases)
        EXPECT_NEAR(c.staticGainReductionDb(t.level), t.expected, 1e-5f) << t.level;

    s.kneeDb = 0.0f; // hard knee
    s.ratio = 0.5f;  // acts as 1: no reduction
    EXPECT_EQ(makeCompressor(48000.0, s).staticGainReductionDb(0.0f), 0.0f);
    s.ratio = 2.0f;
    const Compressor hard = makeCompressor(48000.0, s);
    EXPECT_EQ(hard.staticGainReductionDb(-20.0f), 0.0f);
    EXPECT_FLOAT_EQ(hard.staticGainReductionDb(-14.0f), 3.0f);
}

TEST(Compressor, AttackAndReleaseFollowTheirTimeConstants)
{
    const double sr = 48000.0;
    CompressorSettings s;
    s.thresholdDb = -40.0f;
    s.ratio = 100.0f;
    s.kneeDb = 0.0f;
    s.rmsMs = 0.0f;
    s.attackMs = 10.0f;
    s.releaseMs = 100.0f;
    Compressor c = makeCompressor(sr, s);

    // A held DC level of -10 dBFS: the static reduction is 30 x 0.99 dB.
    const float target = 30.0f * 0.99f;
    const float x = std::pow(10.0f, -10.0f / 20.0f);
    for (int i = 0; i < 480; ++i) // one attack time constant
    {
        float l = x, r = x;
        c.processSerial(&l, &r, 1);
    }
    EXPECT_NEAR(c.gainReductionDb() / target, 1.0 - std::exp(-1.0), 2e-3);
    for (int i = 0; i < 48000; ++i)
    {
        float l = x, r = x;
        c.processSerial(&l, &r, 1);
    }
    EXPECT_NEAR(c.gainReductionDb(), target, 1e-3);
    float l = x, r = x;
    c.processSerial(&l, &r, 1);
    EXPECT_NEAR(20.0 * std::log10(l), -10.0 - target, 1e-3);

    for (int i = 0; i < 4800; ++i) // one release time constant of silence
    {
        float a = 0.0f, b = 0.0f;
        c.processSerial(&a, &b, 1);
    }
    EXPECT_NEAR(c.gainReductionDb() / target, std::exp(-1.0), 2e-3);
}

TEST(Compressor, RmsDetectionReadsASineThreeDecibelsLowerThanPeak)
{
    const double sr = 48000.0;
    const auto tone = sine(sr, 1000.0, 24000, 0.5);
    auto settle = [&](float rmsMs)
    {
        CompressorSettings s;
        s.thresholdDb = -40.0f;
        s.ratio = 1.0e6f; // slope ~1: the reduction reads the level
        s.kneeDb = 0.0f;
        s.rmsMs = rmsMs;
        s.attackMs = 0.01f;
        s.releaseMs = 5000.0f;
        Compressor c = makeCompressor(sr, s);
        for (float v : tone)
        {
            float l = v, r = v;
            c.processSerial(&l, &r, 1);
        }
        return c.gainReductionDb();
    };
    const float peak = settle(0.0f);
    const float rms = settle(10.0f);
    EXPECT_NEAR(peak, 20.0 * std::log10(0.5) + 40.0, 0.05);
    EXPECT_NEAR(rms, 20.0 * std::log10(0.5 / std::sqrt(2.0)) + 40.0, 0.1);
}

TEST(Compressor, ParallelUseAddsTheCompressedSignal)
{
    CompressorSettings s; // threshold 0 dB: a quiet signal is not reduced
    Compressor c = makeCompressor(48000.0, s);
    Noise noise(2);
    for (int i = 0; i < 1000; ++i)
    {
        const float a = 0.01f * noise.next(), b = 0.01f * noise.next();
        float l = a, r = b;
        c.processParallel(&l, &r, 1, 1.0f);
        ASSERT_EQ(l, 2.0f * a);
        ASSERT_EQ(r, 2.0f * b);
    }
}

TEST(Compressor, MakeupGlidesAfterARedesignButNotAfterPrepare)
{
    CompressorSettings s;
    s.makeupDb = 6.0f;
    Compressor c = makeCompressor(48000.0, s);
    EXPECT_FLOAT_EQ(c.makeupGain(), std::pow(10.0f, 0.3f));

    s.makeupDb = 0.0f;
    c.redesign(s);
    float l = 0.0f, r = 0.0f;
    c.processSerial(&l, &r, 1);
    const float m0 = std::pow(10.0f, 0.3f);
    EXPECT_FLOAT_EQ(c.makeupGain(), m0 + (1.0f - m0) * 0.004f);
}

TEST(TransientShaper, SilenceSettlesAtNeutralGain)
{
    TransientShaper t;
    t.prepare(48000.0);
    EngineSettings s;
    s.transientAttack = 2.0f;
    s.transientSustain = -2.0f;
    t.redesign(s);
    for (int i = 0; i < 1000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        t.process(&l, &r, 1);
    }
    EXPECT_EQ(t.fastEnvelopeDb(), -100.0f);
    EXPECT_EQ(t.slowEnvelopeDb(), -100.0f);
    EXPECT_EQ(t.currentGainDb(), 0.0f);
}

TEST(TransientShaper, BoostIsCappedByTheDifferenceAndTheMaximum)
{
    const double sr = 48000.0;
    struct Case
    {
        float attack, maxBoost, cap;
    };
    // With a 1 dB/dB attack the capped difference (12 dB) wins over a 15 dB
    // maximum; a 6 dB maximum wins over the difference.
    for (const Case& c : { Case { 1.0f, 15.0f, 12.0f }, Case { 1.0f, 6.0f, 6.0f }, Case { 2.0f, 15.0f, 15.0f } })
    {
        TransientShaper t;
        t.prepare(sr);
        EngineSettings s;
        s.transientAttack = c.attack;
        s.transientMaxBoostDb = c.maxBoost;
        t.redesign(s);

        const std::vector<float> tone(48000, 0.5f); // a held level: no ripple in the envelopes
        float highest = 0.0f;
        size_t at = 0;
        for (size_t i = 0; i < tone.size(); ++i)
        {
            float l = tone[i], r = tone[i];
            t.process(&l, &r, 1);
            if (t.currentGainDb() > highest)
            {
                highest = t.currentGainDb();
                at = i;
            }
        }
        EXPECT_LE(highest, c.cap + 1e-4f) << c.maxBoost;
        EXPECT_GT(highest, c.cap - 0.5f) << c.maxBoost;
        EXPECT_LT(at, 4800u);                // the lift sits at the onset
        EXPECT_LT(t.currentGainDb(), 0.01f); // and falls back as the slow envelope catches up
    }
}

TEST(TransientShaper, CutIsCappedByTheMaximumCut)
{
    const double sr = 48000.0;
    TransientShaper t;
    t.prepare(sr);
    EngineSettings s;
    s.transientSustain = 10.0f; // a tail that would be lifted a lot ...
    s.transientAttack = -10.0f; // ... and an onset cut hard
    s.transientMaxCutDb = 9.0f;
    s.transientMaxBoostDb = 4.0f;
    t.redesign(s);

    auto burst = sine(sr, 200.0, 24000, 0.8);
    for (size_t i = 2400; i < burst.size(); ++i)
        burst[i] = 0.0f; // tone then silence: the fast envelope drops below the slow
    float lowest = 0.0f, highest = 0.0f;
    for (float v : burst)
    {
        float l = v, r = v;
        t.process(&l, &r, 1);
        lowest = std::min(lowest, t.currentGainDb());
        highest = std::max(highest, t.currentGainDb());
    }
    EXPECT_GE(lowest, -9.0f - 1e-4f);
    EXPECT_LT(lowest, -8.5f);
    EXPECT_LE(highest, 4.0f + 1e-4f);
    EXPECT_GT(highest, 3.5f);
}
