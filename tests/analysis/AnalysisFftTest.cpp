/*
 * Holds the analysis transforms and the hit measurements built on them to results worked out
 * another way. A slow direct transform, directBin, serves as the reference for RealFft's complex
 * bins and, after the test applies its own Hann window, for AnalysisFft's power spectrum. The band
 * sums, decay times and crest factors are checked against values that follow from synthetic tones,
 * clicks and silence. Noise comes from fixed seeds, so the inputs repeat from run to run.
 */
#include "AnalysisFft.h"
#include "HitFeatures.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using testsig::twoPi;

// Direct DFT of one bin of real input, in long double.
std::complex<long double> directBin(const std::vector<double>& x, int k)
{
    const int n = (int) x.size();
    std::complex<long double> sum = 0;
    for (int j = 0; j < n; ++j)
    {
        // The product is formed in 64 bits and reduced modulo n before it becomes an angle, which
        // keeps the phase within one turn and the cosine and sine accurate for large k and j. With
        // n = 8192, k = 4096 and j = 8191 the remainder is 4096, so the phase is -pi.
        const long double phase =
            -2.0L * 3.14159265358979323846264338327950288L * (long double) ((long long) k * j % n) / n;
        sum += (long double) x[(size_t) j] * std::complex<long double>(std::cos(phase), std::sin(phase));
    }
    return sum;
}

// One input signal for the comparison with the direct transform.
struct FftCase
{
    // Becomes the test's name suffix, so it must be unique and hold only characters GoogleTest
    // accepts there.
    const char* name;
    int log2Size;
    // Receives 2^log2Size zeros and may set only some of them, but must keep the length, because
    // the whole vector is copied into the transform's input.
    std::function<void(std::vector<double>&)> fill;
};

class FftAgainstDft : public ::testing::TestWithParam<FftCase>
{
};

TEST_P(FftAgainstDft, MatchesDirectTransformOnEveryCheckedBin)
{
    const auto& c = GetParam();
    auto fft = std::make_unique<RealFft>(c.log2Size);
    const int n = fft->size();
    ASSERT_EQ(n, 1 << c.log2Size);
    std::vector<double> x((size_t) n, 0.0);
    c.fill(x);
    std::copy(x.begin(), x.end(), fft->input());
    fft->transform();
    std::vector<double> re((size_t) fft->numBins()), im(re.size()), power(re.size());
    fft->spectrum(re.data(), im.data());
    fft->powerSpectrum(power.data());

    // The sum of magnitudes is the most any bin can reach, so the tolerance follows the signal's
    // level. The four-sample case sums to 6.5 and allows an error of 6.5e-12.
    double scale = 0.0;
    for (double v : x)
        scale += std::abs(v);

    // Every 61st bin plus the edges and the bins next to the tones.
    std::vector<int> bins { 0, 1, 2, 3, 100, 101, n / 4, n / 2 - 1, n / 2 };
    for (int k = 5; k < n / 2; k += 61)
        bins.push_back(k);
    for (int k : bins)
    {
        // The fixed bins above overshoot small transforms: at n = 4 only bins 0 to 2 exist, so 3,
        // 100 and 101 are passed over.
        if (k > n / 2)
            continue;
        const auto expected = directBin(x, k);
        EXPECT_NEAR(re[(size_t) k], (double) expected.real(), 1e-12 * scale) << "bin " << k;
        EXPECT_NEAR(im[(size_t) k], (double) expected.imag(), 1e-12 * scale) << "bin " << k;
        // Compared without a tolerance: the power must equal the squares of the parts spectrum()
        // returned, which also shows that reading the spectrum first leaves the transform's result
        // intact.
        EXPECT_EQ(power[(size_t) k], re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k]) << "bin " << k;
    }
}

// The impulse sits at index 3 rather than 0, so every bin has magnitude 1 but its phase turns with
// k. A flipped sign in the imaginary part would show.
INSTANTIATE_TEST_SUITE_P(Signals, FftAgainstDft,
                         ::testing::Values(FftCase { "impulse", 13, [](auto& x) { x[3] = 1.0; } },
                                           FftCase { "tones", 13,
                                                     [](auto& x)
                                                     {
                                                         // 100 cycles fit the 8192 samples exactly and land
                                                         // on one bin, while 1234.5 cycles fall halfway
                                                         // between two bins and leak into the others.
                                                         for (size_t j = 0; j < x.size(); ++j)
                                                             x[j] = std::sin(twoPi * 100.0 * j / 8192.0)
                                                                 + 0.25 * std::cos(twoPi * 1234.5 * j / 8192.0);
                                                     } },
                                           FftCase { "noise", 13,
                                                     [](auto& x)
                                                     {
                                                         testsig::Noise noise = testsig::Noise::xorshift(7);
                                                         for (auto& v : x)
                                                             v = noise.next();
                                                     } },
                                           FftCase { "noiseDisplaySize", 12,
                                                     [](auto& x)
                                                     {
                                                         testsig::Noise noise = testsig::Noise::xorshift(9);
                                                         for (auto& v : x)
                                                             v = noise.next();
                                                     } },
                                           FftCase { "smallest", 2,
                                                     [](auto& x) {
                                                         // Small enough to check by hand: bin 0 is 2.5, bin 1
                                                         // is 0.5 + 5i and bin 2 is 0.5.
                                                         x = { 1.0, -2.0, 0.5, 3.0 };
                                                     } }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowerSpectrum, IsTheHannWindowedTransformOfTheFirstSamples)
{
    auto fft = std::make_unique<AnalysisFft>();
    testsig::Noise noise = testsig::Noise::xorshift(3);
    std::vector<float> x(1000);
    for (auto& v : x)
        v = noise.next();
    fft->powerSpectrum(x.data(), (int) x.size());

    // The Hann window spans the 1000 samples given, reaching zero at both the first and the last,
    // and zeros fill the rest of the transform.
    std::vector<double> windowed(AnalysisFft::size, 0.0);
    const int m = (int) x.size();
    for (int j = 0; j < m; ++j)
        windowed[(size_t) j] = x[(size_t) j] * (0.5 - 0.5 * std::cos(twoPi * j / (m - 1)));
    for (int k : { 0, 1, 17, 500, 2048, 4096 })
    {
        const auto d = directBin(windowed, k);
        const double expected = (double) (d.real() * d.real() + d.imag() * d.imag());
        // The tolerance is relative for strong bins and absolute near zero, where a purely
        // relative one would demand too much.
        EXPECT_NEAR(fft->power[(size_t) k], expected, 1e-9 * (1.0 + expected)) << "bin " << k;
    }
}

// Only the first 8192 samples count, so the 200 ms and 120 ms windows are
// shorter at rates above 40.96 kHz.
TEST(PowerSpectrum, UsesAtMost8192Samples)
{
    auto fft = std::make_unique<AnalysisFft>();
    testsig::Noise noise = testsig::Noise::xorshift(11);
    std::vector<float> x(20000);
    for (auto& v : x)
        v = noise.next();

    fft->powerSpectrum(x.data(), 8192);
    // Copied because the next call overwrites power. Equality then also requires the window to
    // span 8192 samples: one stretched over all 20000 would change the bins.
    std::vector<double> exact(fft->power.data(), fft->power.data() + AnalysisFft::numBins);
    fft->powerSpectrum(x.data(), (int) x.size());
    for (int k = 0; k < AnalysisFft::numBins; ++k)
        ASSERT_EQ(fft->power[(size_t) k], exact[(size_t) k]) << "bin " << k;
}

TEST(PowerSpectrum, OneOrNoSamplesGiveSilence)
{
    auto fft = std::make_unique<AnalysisFft>();
    const float x[1] { 0.9f };
    for (int n : { 0, 1, -5 })
    {
        // A leftover value that must be cleared, so returning early without writing the spectrum
        // fails. One sample is a case of its own because the window formula divides by the count
        // minus one.
        fft->power[10] = 123.0;
        fft->powerSpectrum(x, n);
        for (int k = 0; k < AnalysisFft::numBins; ++k)
            ASSERT_EQ(fft->power[(size_t) k], 0.0) << "n " << n << " bin " << k;
    }
}

TEST(BandEnergy, SumsTheBinsInsideTheBandAndNeverBinZero)
{
    auto fft = std::make_unique<AnalysisFft>();
    for (int k = 0; k < AnalysisFft::numBins; ++k)
        fft->power[(size_t) k] = 1.0;
    const double rate = 8192.0; // one bin per hertz
    // With every bin at 1 the sum is a count, and both edges belong to the band: 10 to 20 gives
    // 11.
    EXPECT_EQ(fft->bandEnergy(10.0, 20.0, rate), 11.0);
    EXPECT_EQ(fft->bandEnergy(10.5, 20.5, rate), 10.0);     // bins 11..20
    EXPECT_EQ(fft->bandEnergy(0.0, 3.0, rate), 3.0);        // bins 1..3
    EXPECT_EQ(fft->bandEnergy(4000.0, 9000.0, rate), 97.0); // up to 4096
    EXPECT_EQ(fft->bandEnergy(30.0, 20.0, rate), 0.0);
}

TEST(BandShareDb, EmptyBandIsMinus120AndTheWholeReferenceIsZero)
{
    auto fft = std::make_unique<AnalysisFft>();
    const double rate = 48000.0;
    // The huge decay constant keeps the tone's level practically steady over its whole length.
    const auto tone = testsig::toneBurst(rate, 1000.0, 0.2, 0.5, 1e9);
    fft->powerSpectrum(tone.data(), (int) tone.size());
    EXPECT_NEAR(fft->bandShareDb(30.0, 16000.0, rate), 0.0f, 1e-6);
    EXPECT_NEAR(fft->bandShareDb(400.0, 2500.0, rate), 0.0f, 1e-3);
    // A band whose lower edge lies above its upper edge holds no bins and reads the -120 floor.
    // Silence below must reach the same floor although its reference energy is zero too.
    EXPECT_EQ(fft->bandShareDb(9000.0, 8000.0, rate), -120.0f);

    const std::vector<float> silence(9600, 0.0f);
    fft->powerSpectrum(silence.data(), (int) silence.size());
    EXPECT_EQ(fft->bandShareDb(90.0, 400.0, rate), -120.0f);
}

TEST(DecayTime, SustainedToneIs1500AndClickIs20)
{
    // These are the two ends of the result: a level that never falls by the asked amount reads
    // 1500 ms, and one that falls at once reads 20 ms rather than 0.
    const double rate = 48000.0;
    const auto tone = testsig::toneBurst(rate, 440.0, 0.3, 0.5, 1e9);
    EXPECT_EQ(decayTime(tone.data(), (int) tone.size(), 20.0f, rate), 1500.0f);

    std::vector<float> click(testsig::samples(rate, 0.3), 0.0f);
    click[0] = 1.0f;
    EXPECT_EQ(decayTime(click.data(), (int) click.size(), 30.0f, rate), 20.0f);
}

TEST(DecayTime, MeasuresAndExtrapolatesAnExponentialDecay)
{
    const double rate = 48000.0;
    // 100 dB per second: 20 dB after 200 ms.
    const double tau = 20.0 / std::log(10.0) / 100.0;
    // The amplitude drops by a factor of e, or 8.686 dB, per time constant, so 100 dB per second
    // needs a tau of about 0.0869 s.
    const auto tone = testsig::toneBurst(rate, 1000.0, 0.5, 1.0, tau);
    EXPECT_NEAR(decayTime(tone.data(), (int) tone.size(), 20.0f, rate), 200.0f, 5.0f);
    // Only 30 dB in 300 ms are there, so 60 dB is extrapolated from the slope.
    const int n300 = testsig::samples(rate, 0.3);
    EXPECT_NEAR(decayTime(tone.data(), n300, 60.0f, rate), 600.0f, 25.0f);
    // Fewer than three 5 ms windows: nothing to measure.
    EXPECT_EQ(decayTime(tone.data(), testsig::samples(rate, 0.0149), 20.0f, rate), 0.0f);
}

TEST(CrestDb, SineIsThreeDecibelsAndShortInputIsZero)
{
    const double rate = 44100.0;
    const auto tone = testsig::toneBurst(rate, 1000.0, 0.2, 0.7, 1e9);
    // A sine's peak is the square root of two times its RMS, which is 3.01 dB whatever the
    // amplitude, so the 0.7 does not matter.
    EXPECT_NEAR(crestDb(tone.data(), (int) tone.size(), rate), 3.01f, 0.02f);
    // The shortest input that gives a reading is 16 samples longer than 20 ms. Here a is 882, so
    // 897 samples still give 0 and 898 do not.
    const int a = (int) (rate * 0.02);
    EXPECT_EQ(crestDb(tone.data(), a + 15, rate), 0.0f);
    EXPECT_NE(crestDb(tone.data(), a + 16, rate), 0.0f);
}
} // namespace
