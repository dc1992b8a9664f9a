#include "DriveStage.h"
#include "LoudnessTestUtil.h"
#include "OversamplingReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace loudtest;

namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> l, r;
};

// Runs the stage over a stereo signal in chunks of the given size.
Stereo runDrive(DriveStage& d, std::vector<float> l, std::vector<float> r, bool engaged, int chunk = 32)
{
    const int n = static_cast<int>(l.size());
    for (int i = 0; i < n; i += chunk)
        d.process(l.data() + i, r.data() + i, std::min(chunk, n - i), engaged);
    return { l, r };
}

DriveStage makeDrive(float db, float bias, float mix = 1.0f)
{
    DriveStage d;
    d.prepare(rate);
    d.redesign(db, bias, mix);
    return d;
}
} // namespace

TEST(OversamplingKernel, UnitGainSymmetricWithSincZeros)
{
    const auto& k = OversamplingKernel::get();
    double sum = 0.0;
    for (int n = 0; n < OversamplingKernel::numTaps; ++n)
    {
        sum += k.h[n];
        EXPECT_EQ(k.h[n], k.h[128 - n]) << n;
        // The fast path drops these taps: they must be negligible.
        if (n % 4 == 0 && n != 64)
            EXPECT_LT(std::fabs(k.h[n]), 1e-15f) << n;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_NEAR(k.h[64], 0.25f, 1e-4f);
}

TEST(DriveStage, NeutralIsExactly32SampleDelayBitForBit)
{
    // Neutral settings: the frame does not engage the stage; mix 0 with the
    // stage engaged must give the same delayed dry signal.
    struct Case
    {
        float db, bias, mix;
        bool engaged;
        int chunk;
    } cases[] = { { 0, 0, 1, false, 32 }, { 0, 0, 1, false, 7 }, { 12, 0.5f, 0, true, 32 }, { 0, 0, 1, true, 1 } };
    const auto inL = noise(2000, 1.5, 1);
    const auto inR = noise(2000, 0.7, 2);
    for (const auto& c : cases)
    {
        DriveStage d = makeDrive(c.db, c.bias, c.mix);
        const Stereo out = runDrive(d, inL, inR, c.engaged, c.chunk);
        for (int i = 0; i < 2000; ++i)
        {
            const float eL = i >= 32 ? inL[static_cast<size_t>(i - 32)] : 0.0f;
            const float eR = i >= 32 ? inR[static_cast<size_t>(i - 32)] : 0.0f;
            ASSERT_EQ(out.l[static_cast<size_t>(i)], eL) << i;
            ASSERT_EQ(out.r[static_cast<size_t>(i)], eR) << i;
        }
    }
}

TEST(DriveStage, CurveMapsOneToOneAtAnyDrive)
{
    // Any drive at bias 0 and moderate bias; at full bias the normalisation
    // floor (0.001) takes over above about 20 dB, by design.
    struct Case
    {
        float db, bias;
    } cases[] = { { 0, 0 },     { 3, 0 },     { 12, 0 }, { 24, 0 }, { 40, 0 }, { 0, 0.5f },
                  { 12, 0.5f }, { 24, 0.5f }, { 0, 1 },  { 6, 1 },  { 12, 1 }, { 18, 1 } };
    for (const auto [db, bias] : cases)
    {
        DriveStage d = makeDrive(db, bias);
        EXPECT_NEAR(d.curve(1.0f), 1.0f, 2e-6f) << db << " dB, bias " << bias;
        EXPECT_EQ(d.curve(0.0f), 0.0f) << db << " dB, bias " << bias;
    }
}

TEST(DriveStage, RequestsAbove24dBActAs24)
{
    const auto in = sine(rate, 440.0, 3000, 0.8);
    DriveStage a = makeDrive(24.0f, 0.3f), b = makeDrive(60.0f, 0.3f);
    EXPECT_EQ(runDrive(a, in, in, true).l, runDrive(b, in, in, true).l);
}

TEST(DriveStage, MatchesDirectFormReference)
{
    // A drum-like signal through drive 9 dB, bias 0.4, mix 0.7 against the
    // plain per-channel description in double precision.
    const float db = 9.0f, biasKnob = 0.4f, mix = 0.7f;
    DriveStage d = makeDrive(db, biasKnob, mix);
    std::vector<float> inL = noise(6000, 0.6, 7), inR = sine(rate, 90.0, 6000, 0.9);
    for (int i = 0; i < 6000; ++i)
        inL[static_cast<size_t>(i)] *= static_cast<float>(std::exp(-(i % 2000) / 300.0));
    const Stereo out = runDrive(d, inL, inR, true, 13);

    const double g = std::pow(10.0, db / 20.0), bias = 0.35 * biasKnob;
    const double norm = 1.0 / (std::tanh((1 + bias) * g) - std::tanh(bias * g));
    const double wet = std::min(1.0, (6.0 * biasKnob + db) / 3.0) * mix;
    const double dc = std::exp(-2.0 * pi * 8.0 / rate);
    auto shape = [&](float v) { return static_cast<float>((std::tanh((v + bias) * g) - std::tanh(bias * g)) * norm); };
    for (int ch = 0; ch < 2; ++ch)
    {
        Reference4x ref;
        double prevIn = 0, prevOut = 0, maxErr = 0;
        const auto& in = ch == 0 ? inL : inR;
        const auto& got = ch == 0 ? out.l : out.r;
        for (int i = 0; i < 6000; ++i)
        {
            const auto [dry, w] = ref.process(in[static_cast<size_t>(i)], shape);
            const double y = w - prevIn + dc * prevOut;
            prevIn = w;
            prevOut = y;
            const double expected = dry + (y - dry) * wet;
            maxErr = std::max(maxErr, std::fabs(expected - got[static_cast<size_t>(i)]));
        }
        EXPECT_LT(maxErr, 2e-5) << "channel " << ch;
    }
}

TEST(DriveStage, BiasZeroAddsOddHarmonicsOnly)
{
    // 750 Hz: 64 samples per period, so the analysis window holds whole periods.
    const double f = 750.0;
    DriveStage d = makeDrive(12.0f, 0.0f);
    const auto in = sine(rate, f, 24000, 0.5);
    const Stereo out = runDrive(d, in, in, true);
    const size_t start = 12000, end = start + 64 * 150;
    const double h1 = toneAmplitude(out.l, rate, f, start, end);
    EXPECT_GT(dB(toneAmplitude(out.l, rate, 3 * f, start, end) / h1), -30.0);
    EXPECT_GT(dB(toneAmplitude(out.l, rate, 5 * f, start, end) / h1), -50.0);
    for (int k : { 2, 4, 6 })
        EXPECT_LT(dB(toneAmplitude(out.l, rate, k * f, start, end) / h1), -110.0) << k;
}

TEST(DriveStage, BiasAddsEvenHarmonicsAndTheirDcIsRemoved)
{
    const double f = 750.0;
    DriveStage d = makeDrive(6.0f, 1.0f);
    const auto in = sine(rate, f, 48000, 0.5);
    const Stereo out = runDrive(d, in, in, true);

    // The biased curve itself puts a large DC offset on a sine...
    double curveDc = 0.0;
    for (int i = 0; i < 64; ++i)
        curveDc += d.curve(0.5f * static_cast<float>(std::sin(2 * pi * i / 64.0))) / 64.0;
    EXPECT_GT(std::fabs(curveDc), 0.05);

    const size_t start = 24000, len = 64 * 300, end = start + len;
    const double h1 = toneAmplitude(out.l, rate, f, start, end);
    EXPECT_GT(dB(toneAmplitude(out.l, rate, 2 * f, start, end) / h1), -40.0);
    // ...which the 8 Hz blocker takes out.
    EXPECT_LT(std::fabs(mean(out.l, start, len)), 1e-4);
}

TEST(DriveStage, DcBlockerCornerIs8Hz)
{
    // A constant input step: the blocker's output decays with exp(-2 pi 8 t).
    DriveStage d = makeDrive(0.0f, 1.0f);
    std::vector<float> in(9600, 0.3f);
    const Stereo out = runDrive(d, in, in, true);
    const int a = 1000, b = a + 4800; // 100 ms apart
    const double expectedRatio = std::exp(-2.0 * pi * 8.0 * 0.1);
    // wet is 1 at bias 1: the output is the blocked signal itself.
    EXPECT_NEAR(out.l[b] / out.l[a], expectedRatio, 1e-3);
}

TEST(DriveStage, NonFiniteInputDoesNotPoisonTheStage)
{
    DriveStage d = makeDrive(12.0f, 0.5f);
    std::vector<float> in = sine(rate, 100.0, 4000, 0.5);
    in[100] = std::numeric_limits<float>::quiet_NaN();
    in[101] = std::numeric_limits<float>::infinity();
    const Stereo out = runDrive(d, in, in, true);
    for (int i = 300; i < 4000; ++i)
        ASSERT_TRUE(std::isfinite(out.l[static_cast<size_t>(i)])) << i;
    EXPECT_GT(std::fabs(out.l[3900]) + std::fabs(out.l[3950]), 0.0f);
}
