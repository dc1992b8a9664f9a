/*
 * Checks a stereo stage that rewrites each left/right pair in place, by splitting its output into
 * mid, (l + r) / 2, and side, (l - r) / 2. Noise and a single sample test the gains, and sines
 * test the side's high-pass. Settings are given to prepare before the first sample.
 */
#include "TestSignals.h"
#include "WidthStage.h"

#include <gtest/gtest.h>

using namespace testsig;

TEST(WidthStage, DefaultsBypass)
{
    WidthStage w;
    w.prepare(48000.0, EngineSettings {});
    EXPECT_TRUE(w.isBypassed());
    Noise noise(1);
    for (int i = 0; i < 200; ++i)
    {
        const float a = noise.next(), b = noise.next();
        float l = a, r = b;
        w.process(l, r);
        ASSERT_EQ(l, a);
        ASSERT_EQ(r, b);
    }
}

TEST(WidthStage, WidthScalesTheSideOnly)
{
    struct Case
    {
        float width;
        float sideScale;
    };
    for (const Case& c : { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 2.0f, 2.0f } })
    {
        WidthStage w;
        EngineSettings s;
        s.width = c.width;
        w.prepare(48000.0, s);
        // Width 1 with all else at its default leaves nothing to do, so the stage must report
        // bypass.
        EXPECT_EQ(w.isBypassed(), c.width == 1.0f);
        Noise noise(4);
        for (int i = 0; i < 200; ++i)
        {
            const float a = noise.next(), b = noise.next();
            float l = a, r = b;
            w.process(l, r);
            const float mid = (a + b) * 0.5f, side = (a - b) * 0.5f;
            ASSERT_NEAR((l + r) * 0.5f, mid, 1e-6f);
            ASSERT_NEAR((l - r) * 0.5f, side * c.sideScale, 1e-6f);
        }
    }
}

TEST(WidthStage, MidAndSideGains)
{
    WidthStage w;
    EngineSettings s;
    s.midGainDb = -6.0f;
    s.sideGainDb = 6.0f;
    s.width = 0.5f;
    w.prepare(48000.0, s);
    float l = 1.0f, r = 0.0f; // mid 0.5, side 0.5
    w.process(l, r);
    // Width multiplies the side on top of its own gain: m is about 0.251 and sd about 0.499, so l
    // is near 0.749 and r near -0.248.
    const float m = 0.5f * std::pow(10.0f, -6.0f / 20.0f), sd = 0.5f * std::pow(10.0f, 6.0f / 20.0f) * 0.5f;
    EXPECT_FLOAT_EQ(l, m + sd);
    EXPECT_FLOAT_EQ(r, m - sd);
}

TEST(WidthStage, SideHighPassKeepsTheLowEndMono)
{
    const double sr = 48000.0;
    WidthStage w;
    EngineSettings s;
    s.sideHighPassHz = 120.0f;
    w.prepare(sr, s);
    ASSERT_TRUE(w.sideHighPassActive());

    auto response = [&](double f, bool sideOnly)
    {
        // A fresh stage for each reading keeps filter state from carrying over between
        // frequencies.
        WidthStage ws;
        ws.prepare(sr, s);
        const auto x = sine(sr, f, 48000, 0.5);
        std::vector<float> mid(x.size()), side(x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Opposite channels give a pure side signal and equal ones a pure mid, so each path is
            // measured alone.
            float l = x[i], r = sideOnly ? -x[i] : x[i];
            ws.process(l, r);
            mid[i] = (l + r) * 0.5f;
            side[i] = (l - r) * 0.5f;
        }
        // The first half second is left out while the filter settles; the rest holds whole cycles,
        // 15 at 30 Hz.
        return toDb(toneAmplitude(sideOnly ? side : mid, sr, f, 24000, 48000) / 0.5);
    };
    EXPECT_NEAR(response(30.0, true), -48.0, 1.0); // two octaves down, 24 dB/oct
    EXPECT_NEAR(response(120.0, true), -3.01, 0.05);
    EXPECT_NEAR(response(2000.0, true), 0.0, 0.01);
    EXPECT_NEAR(response(30.0, false), 0.0, 1e-4); // the mid is untouched
}
