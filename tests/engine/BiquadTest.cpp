/*
 * Tests the filter designer and the running two-channel section against each other and against
 * theory. The response test designs a section, sends sines through it and compares the measured
 * gain with a magnitude computed from the analog formulas, which share no code with the designer.
 * The others check exact properties: sections with zero gain that pass samples unchanged, limits
 * on frequency and Q, finite coefficients for bad requests, and separate channel states.
 */
#include "Biquad.h"
#include "TestSignals.h"

#include <array>
#include <complex>
#include <gtest/gtest.h>

using namespace testsig;

namespace
{
// Analog prototypes of the cookbook, mapped by the bilinear transform
// with the warp fixed at the design frequency: an independent route to
// the magnitude the designed section must have.
double cookbookMagnitude(BiquadType type, double sr, double f0, double q, double gainDb, double f)
{
    // A is the square root of the linear gain, because it enters the peak formula twice: at the
    // centre, s = j, the response is (A / q) / (1 / (A q)) = A squared. For 9 dB, A is 1.679 and
    // its square 2.818, which is 9 dB again.
    const double A = std::pow(10.0, gainDb / 40.0);
    // Frequency relative to f0 after the bilinear warp. It is exactly 1 at f = f0, so the
    // prototypes need no further scaling.
    const double omega = std::tan(pi * f / sr) / std::tan(pi * f0 / sr);
    const std::complex<double> s(0.0, omega);
    const double sa = std::sqrt(A);
    std::complex<double> h;
    switch (type)
    {
        case BiquadType::highPass: h = s * s / (s * s + s / q + 1.0); break;
        case BiquadType::lowPass: h = 1.0 / (s * s + s / q + 1.0); break;
        case BiquadType::peaking: h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); break;
        case BiquadType::lowShelf: h = A * (s * s + (sa / q) * s + A) / (A * s * s + (sa / q) * s + 1.0); break;
        case BiquadType::highShelf: h = A * (A * s * s + (sa / q) * s + 1.0) / (s * s + (sa / q) * s + A); break;
    }
    return std::abs(h);
}

// Feeds one second of a sine and measures only the second half, when the start-up transient has
// died away. Dividing by the input amplitude of 0.25 turns the result into a gain. The section
// keeps its state, so a caller wanting a clean start must pass a fresh section or an unused
// channel.
double measuredGain(StereoBiquad& bq, double sr, double f, int channel)
{
    const size_t n = static_cast<size_t>(sr); // one second
    auto in = sine(sr, f, n, 0.25);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = bq.process(channel, in[i]);
    return toneAmplitude(out, sr, f, n / 2, n) / 0.25;
}

struct ResponseCase
{
    BiquadType type;
    double f0, q, gainDb;
};
} // namespace

TEST(Biquad, RunningSectionsFollowTheCookbookResponse)
{
    const double sr = 48000.0;
    const ResponseCase cases[] = {
        { BiquadType::highPass, 100.0, 0.7, 0.0 },    { BiquadType::lowPass, 2000.0, 1.3, 0.0 },
        { BiquadType::peaking, 1000.0, 2.0, 9.0 },    { BiquadType::peaking, 300.0, 0.5, -12.0 },
        { BiquadType::lowShelf, 120.0, 0.7, 6.0 },    { BiquadType::highShelf, 6000.0, 0.7, -8.0 },
        { BiquadType::highShelf, 9000.0, 1.5, 12.0 },
    };
    const double probes[] = { 55.0, 210.0, 1000.0, 3700.0, 11000.0 };
    for (const auto& c : cases)
    {
        for (double f : probes)
        {
            // A new section for each probe, with one channel per measurement, lets both
            // measurements start from silence.
            StereoBiquad bq;
            bq.setCoeffs(designBiquad(c.type, sr, c.f0, c.q, c.gainDb));
            const double expectDb = toDb(cookbookMagnitude(c.type, sr, c.f0, c.q, c.gainDb, f));
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(toDb(measuredGain(bq, sr, f, ch)), expectDb, 0.02)
                    << "type " << int(c.type) << " f0 " << c.f0 << " probe " << f << " ch " << ch;
        }
    }
}

TEST(Biquad, ZeroGainPeakAndShelvesAreExactIdentities)
{
    for (auto type : { BiquadType::peaking, BiquadType::lowShelf, BiquadType::highShelf })
    {
        for (double sr : { 44100.0, 96000.0 })
        {
            const auto c = designBiquad(type, sr, 437.0, 0.9, 0.0);
            EXPECT_EQ(c.b0, 1.0);
            // At 0 dB A is 1 and the numerator equals the denominator. The comparison is exact,
            // since a rounding difference here would already alter the signal.
            EXPECT_EQ(c.b1, c.a1);
            EXPECT_EQ(c.b2, c.a2);

            StereoBiquad bq;
            bq.setCoeffs(c);
            Noise noise(7);
            for (int i = 0; i < 5000; ++i)
            {
                const float x = noise.next();
                // An assertion that stops at the first difference, rather than reporting up to
                // 5000 of them.
                ASSERT_EQ(bq.process(0, x), x);
            }
        }
    }
}

TEST(Biquad, FrequencyAndQAreClampedByTheDesigner)
{
    const double sr = 48000.0;
    auto same = [](const BiquadCoeffs& a, const BiquadCoeffs& b)
    { return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2; };
    // The frequency is held between 10 Hz and 0.45 of the sample rate, 21600 Hz at 48 kHz, and Q
    // is at least 0.1. Coefficients are compared exactly, so a limited request must give the very
    // same design as the limit itself.
    EXPECT_TRUE(same(designBiquad(BiquadType::highPass, sr, 5.0, 0.7, 0.0),
                     designBiquad(BiquadType::highPass, sr, 10.0, 0.7, 0.0)));
    EXPECT_TRUE(same(designBiquad(BiquadType::peaking, sr, 30000.0, 1.0, 6.0),
                     designBiquad(BiquadType::peaking, sr, 21600.0, 1.0, 6.0)));
    EXPECT_TRUE(same(designBiquad(BiquadType::lowPass, sr, 500.0, 0.0, 0.0),
                     designBiquad(BiquadType::lowPass, sr, 500.0, 0.1, 0.0)));
    // Shows that Q above the limit still matters, and that the comparison can fail.
    EXPECT_FALSE(same(designBiquad(BiquadType::lowPass, sr, 500.0, 0.2, 0.0),
                      designBiquad(BiquadType::lowPass, sr, 500.0, 0.1, 0.0)));
}

TEST(Biquad, NonFiniteRequestsDesignAFiniteFilter)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    for (auto type : { BiquadType::highPass, BiquadType::lowPass, BiquadType::peaking, BiquadType::lowShelf,
                       BiquadType::highShelf })
    {
        // Each row holds sample rate, frequency, Q and gain. Besides NaN and infinity it includes
        // a gain of 1.0e9 dB, whose power of ten overflows a double, and a sample rate of zero.
        for (const auto& args :
             { std::array<double, 4> { 48000.0, nan, 1.0, 3.0 }, std::array<double, 4> { 48000.0, 1000.0, nan, 3.0 },
               std::array<double, 4> { 48000.0, 1000.0, 1.0, nan }, std::array<double, 4> { 48000.0, inf, inf, inf },
               std::array<double, 4> { 48000.0, 1000.0, 1.0, 1.0e9 }, std::array<double, 4> { 0.0, 1000.0, 1.0, 3.0 } })
        {
            const auto c = designBiquad(type, args[0], args[1], args[2], args[3]);
            for (double v : { c.b0, c.b1, c.b2, c.a1, c.a2 })
                EXPECT_TRUE(std::isfinite(v));
        }
    }
}

TEST(Biquad, ChannelsKeepSeparateStatesAndClearResetsThem)
{
    StereoBiquad a, mono;
    const auto c = designBiquad(BiquadType::lowPass, 48000.0, 800.0, 0.7, 0.0);
    a.setCoeffs(c);
    mono.setCoeffs(c);
    Noise noise(3);
    for (int i = 0; i < 300; ++i)
    {
        const float x = noise.next();
        float l = x, r = 0.0f;
        a.processStereo(l, r);
        EXPECT_EQ(r, 0.0f); // nothing leaks from left into right
        // The second section receives the left signal alone, so equality shows that the stereo
        // call treats its left channel just like the mono call.
        EXPECT_EQ(l, mono.processMono(x));
    }
    a.reset();
    // Silence in must give exact silence out. Without the reset, the tail of the 300 noise samples
    // would still sound in the left channel.
    float l = 0.0f, r = 0.0f;
    a.processStereo(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}
