// The window's true-peak meter: inter-sample peaks of sines whose true peak
// is known, the 3 s hold, block cuts, and samples that are not numbers.

#include "TruePeakMeter.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
const double pi = std::acos(-1.0);

std::vector<float> sine(double hz, double phase, float amplitude, int n)
{
    // Faded in over 10 ms: a sine switched on at once has a broadband step
    // whose ringing would rightly read higher.
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double fade = i < 480 ? 0.5 - 0.5 * std::cos(pi * i / 480.0) : 1.0;
        x[static_cast<size_t>(i)] = amplitude * static_cast<float>(fade * std::sin(2.0 * pi * hz * i / rate + phase));
    }
    return x;
}

float samplePeakDb(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max(peak, std::abs(v));
    return 20.0f * std::log10(peak);
}
} // namespace

TEST(TruePeakMeter, ReadsThePeaksBetweenSamples)
{
    struct Case
    {
        double hz, phase;
    };
    // Quarter-rate sines whose crests fall between samples, and others.
    const Case cases[] = { { 12000.0, pi / 4 }, { 12000.0, pi / 8 }, { 8000.0, pi / 6 }, { 997.0, 0.3 },
                           { 15000.0, 0.1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        const auto x = sine(c.hz, c.phase, 0.5f, 9600);
        TruePeakMeter meter;
        meter.prepare(rate);
        meter.process(x.data(), x.data(), static_cast<int>(x.size()));
        const float truth = 20.0f * std::log10(0.5f);
        EXPECT_NEAR(meter.peakDb(), truth, 0.1f) << "sample peak " << samplePeakDb(x);
    }
    // The case a sample-peak meter misses by 3 dB.
    const auto x = sine(12000.0, pi / 4, 0.5f, 4800);
    EXPECT_NEAR(samplePeakDb(x), -9.03f, 0.01f);
}

TEST(TruePeakMeter, HoldsThreeSecondsAndAnyCutGivesTheSameReading)
{
    const auto burst = sine(1000.0, 0.0, 0.25f, 480);
    const std::vector<float> silence(static_cast<size_t>(rate * 0.1), 0.0f);

    TruePeakMeter whole, cut;
    whole.prepare(rate);
    cut.prepare(rate);
    whole.process(burst.data(), burst.data(), 480);
    for (int done = 0, k = 1; done < 480; done += k, k = k * 3 % 97 + 1)
    {
        const int n = std::min(k, 480 - done);
        cut.process(burst.data() + done, burst.data() + done, n);
    }
    EXPECT_EQ(whole.peakDb(), cut.peakDb());

    // 2.8 s later the burst still shows; 3.1 s later it has gone.
    for (int i = 0; i < 28; ++i)
        whole.process(silence.data(), silence.data(), static_cast<int>(silence.size()));
    EXPECT_NEAR(whole.peakDb(), -12.04f, 0.1f);
    for (int i = 0; i < 3; ++i)
        whole.process(silence.data(), silence.data(), static_cast<int>(silence.size()));
    EXPECT_EQ(whole.peakDb(), -120.0f);
}

TEST(TruePeakMeter, SamplesThatAreNoNumbersPassThrough)
{
    TruePeakMeter meter;
    meter.prepare(44100.0);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e38f, 0.5f };
    meter.process(bad, bad, 4);
    EXPECT_TRUE(std::isfinite(meter.peakDb()));
    const std::vector<float> silence(44100 * 4, 0.0f);
    meter.process(silence.data(), silence.data(), static_cast<int>(silence.size()));
    EXPECT_EQ(meter.peakDb(), -120.0f) << "the filter history clears with the signal";
}
