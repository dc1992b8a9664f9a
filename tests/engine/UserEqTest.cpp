/*
 * Checks an equaliser made of biquad sections in two ways: by reading section coefficients, and by
 * measuring the gain of a sine run through the whole chain. Each test designs the sections first,
 * and then one design can be measured at several frequencies. Sections with nothing to do must
 * hold identity coefficients, so default settings return the input bit for bit.
 */
#include "TestSignals.h"
#include "UserEq.h"

#include <gtest/gtest.h>

using namespace testsig;

namespace
{
// Resets the state so no earlier measurement rings into this one, then reads only the second half
// of a one-second sine, after the start-up transient.
double eqGainDb(UserEq& eq, double sr, double f)
{
    eq.reset();
    const size_t n = static_cast<size_t>(sr);
    auto in = sine(sr, f, n, 0.25);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
    {
        float l = in[i], r = in[i];
        eq.process(l, r);
        out[i] = l;
    }
    return toDb(toneAmplitude(out, sr, f, n / 2, n) / 0.25);
}

bool isIdentity(const StereoBiquad& s)
{
    const auto& c = s.getCoeffs();
    return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
}
} // namespace

TEST(UserEq, DefaultsAreTransparent)
{
    UserEq eq;
    eq.redesign(48000.0, EqSettings {});
    for (int i = 0; i < UserEq::numSections; ++i)
        EXPECT_TRUE(isIdentity(eq.section(i))) << i;
    Noise noise(11);
    for (int i = 0; i < 2000; ++i)
    {
        const float a = noise.next(), b = noise.next();
        float l = a, r = b;
        eq.process(l, r);
        ASSERT_EQ(l, a);
        ASSERT_EQ(r, b);
    }
}

TEST(UserEq, SlopesUseTheirButterworthCascades)
{
    const double sr = 48000.0;
    struct Case
    {
        int slope;
        // Each biquad adds two orders: one section gives N = 2 and 10 log10(1 / 17) = -12.30 dB.
        int sections;
        double octaveBelowDb; // response one octave under the corner
    };
    // |H|^2 = 1 / (1 + 2^(2N)) for an N-th order Butterworth, one octave down
    // (the bilinear warp is negligible at 50 Hz).
    for (const Case& c : { Case { 0, 1, -12.30 }, Case { 1, 2, -24.10 }, Case { 2, 4, -48.16 } })
    {
        EqSettings s;
        s.hpHz = 100.0f;
        s.hpSlope = c.slope;
        UserEq eq;
        eq.redesign(sr, s);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(isIdentity(eq.section(i)), i >= c.sections) << c.slope << " " << i;
        EXPECT_NEAR(eqGainDb(eq, sr, 100.0), -3.0103, 0.01) << c.slope;
        EXPECT_NEAR(eqGainDb(eq, sr, 50.0), c.octaveBelowDb, 0.05) << c.slope;
        EXPECT_NEAR(eqGainDb(eq, sr, 1000.0), 0.0, 0.01) << c.slope;
    }

    EqSettings s;
    s.lpHz = 5000.0f;
    s.lpSlope = 2;
    UserEq eq;
    eq.redesign(sr, s);
    EXPECT_NEAR(eqGainDb(eq, sr, 5000.0), -3.0103, 0.01);
    // The bilinear warp steepens the fall this high up, so only a bound is checked.
    EXPECT_LT(eqGainDb(eq, sr, 10000.0), -48.0);
}

TEST(UserEq, BellsFollowGainAndClampTheirFrequency)
{
    const double sr = 48000.0;
    EqSettings s;
    s.bellGainDb[0] = 6.0f;
    s.bellGainDb[1] = 0.0005f; // below the 0.001 dB threshold: identity
    s.bellGainDb[2] = -9.0f;
    s.bellHz[2] = 30000.0f;
    UserEq eq;
    eq.redesign(sr, s);
    EXPECT_FALSE(isIdentity(eq.section(8)));
    EXPECT_TRUE(isIdentity(eq.section(9)));
    const auto& c = eq.section(10).getCoeffs();
    // 30000 Hz lies above Nyquist; the design expected is the one at 0.45 x 48000 = 21600 Hz.
    const auto d = designBiquad(BiquadType::peaking, sr, 21600.0, 1.0, -9.0);
    EXPECT_EQ(c.b0, d.b0);
    EXPECT_EQ(c.a1, d.a1);
    EXPECT_NEAR(eqGainDb(eq, sr, 200.0), 6.0, 0.02);
}
