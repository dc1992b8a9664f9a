/*
 * Pins the neutral starting values of the engine settings, then checks the glide that moves a
 * control towards its target. The glide tests take a coefficient from the sample rate and step one
 * float in place, using the return value to tell whether it moved. The tests share no state.
 */
#include "EngineSettings.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(EngineSettings, DefaultsAreNeutral)
{
    const EngineSettings s;
    // Each row holds frequency, Q and gain; exact comparison works because both sides are plain
    // float values with no arithmetic between.
    const float tone[6][3] = { { 22, 0.7f, 0 },  { 60, 0.7f, 0 },   { 100, 1.0f, 0 },
                               { 300, 1.3f, 0 }, { 3500, 0.9f, 0 }, { 8000, 0.7f, 0 } };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(s.toneFilters[i].freqHz, tone[i][0]);
        EXPECT_EQ(s.toneFilters[i].q, tone[i][1]);
        EXPECT_EQ(s.toneFilters[i].gainDb, tone[i][2]);
    }
    EXPECT_EQ(s.transientMaxBoostDb, 12.0f);
    EXPECT_EQ(s.transientMaxCutDb, 18.0f);
    EXPECT_FALSE(s.comp1On);
    EXPECT_FALSE(s.comp2On);
    EXPECT_FALSE(s.widthOn);
    for (const auto* c : { &s.comp1, &s.comp2 })
    {
        EXPECT_EQ(c->thresholdDb, 0.0f);
        EXPECT_EQ(c->ratio, 2.0f);
        EXPECT_EQ(c->attackMs, 30.0f);
        EXPECT_EQ(c->releaseMs, 200.0f);
        EXPECT_EQ(c->kneeDb, 6.0f);
        EXPECT_EQ(c->makeupDb, 0.0f);
        EXPECT_EQ(c->rmsMs, 10.0f);
    }
    EXPECT_EQ(s.width, 1.0f);
    EXPECT_EQ(s.driveMix, 1.0f);
    EXPECT_EQ(s.ceilingDb, -1.0f);
    EXPECT_EQ(s.limiterReleaseMs, 80.0f);
    EXPECT_EQ(s.mix, 1.0f);
    EXPECT_EQ(s.clipType, 0);
}

TEST(EngineSettings, GlideStepsSnapsAndHoldsNonFiniteTargets)
{
    const float k = controlGlideCoefficient(48000.0);
    EXPECT_NEAR(k, 0.03278, 1e-5);

    float c = 0.0f;
    // One step covers the fraction k of the remaining distance: from 0 towards -12 it lands on
    // -12k, about -0.393.
    EXPECT_TRUE(glideTowards(c, -12.0f, k));
    EXPECT_FLOAT_EQ(c, -12.0f * k);

    // The distance left is 0.0011, inside the 0.0012 window, so this call lands exactly on the
    // target and still returns true; only the next call returns false.
    c = -11.9989f; // within 1e-4 x 12 of the target
    EXPECT_TRUE(glideTowards(c, -12.0f, k));
    EXPECT_EQ(c, -12.0f);
    EXPECT_FALSE(glideTowards(c, -12.0f, k));

    c = 0.00005f; // small targets snap within an absolute 1e-4
    EXPECT_TRUE(glideTowards(c, 0.0f, k));
    EXPECT_EQ(c, 0.0f);

    c = 3.0f;
    // Returning false matters as much as keeping the value, since a caller looping until false
    // would otherwise never finish.
    EXPECT_FALSE(glideTowards(c, std::nanf(""), k));
    EXPECT_FALSE(glideTowards(c, INFINITY, k));
    EXPECT_EQ(c, 3.0f);
}

// The control glide never stalls short of its snap: at every rate the step
// near the target stays above half a float step of the value.
TEST(EngineSettings, GlideArrivesAtEveryRate)
{
    const double rates[] = { 1000.0,   8000.0,   44100.0,  48000.0,   96000.0,  176400.0,
                             192000.0, 384000.0, 768000.0, 1411200.0, 1536000.0 };
    const float values[] = { -200.0f, -12.0f, -1.0f, -0.1f, 0.0f,    0.5f,    0.7f,
                             0.999f,  1.0f,   1.5f,  22.0f, 8000.0f, 22000.0f };
    for (double sr : rates)
    {
        const float k = controlGlideCoefficient(sr);
        for (float from : values)
            for (float to : values)
            {
                float c = from;
                int steps = 0;
                // The step limit turns a glide that never settles into a failure instead of a
                // hang. Equal start and target should end at once with no steps.
                while (glideTowards(c, to, k))
                    ASSERT_LT(++steps, 100000) << sr << " Hz, " << from << " -> " << to;
                // Exact equality also catches a glide that returns false before it has arrived.
                EXPECT_EQ(c, to);
            }
    }
}
