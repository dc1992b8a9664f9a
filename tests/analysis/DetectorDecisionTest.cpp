// The onset detector compares its envelopes as level ratios. Its decisions
// must be those of the thresholds written in decibels (20 log10 of each
// envelope, fast above -50 dB, fast over slow by more than 8 dB to trigger and
// by less than 3 dB to re-arm): the reference below keeps that form and
// follows the detector through drum parts, noise, tones and level sweeps,
// trigger for trigger.
#include "HitDetector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// The detector's trigger rule with logarithms; returns the counter value of
// every trigger.
std::vector<int64_t> decibelTriggers(const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    const auto onePole = [rate](float seconds) { return std::exp(-1.0f / ((float) rate * seconds)); };
    const float fastAttack = onePole(0.0002f), fastRelease = onePole(0.006f);
    const float slowAttack = onePole(0.02f), slowRelease = onePole(0.04f);
    const int64_t minSpacing = (int64_t) (rate * 0.04);
    float fastEnv = 0.0f, slowEnv = 0.0f;
    bool armed = true;
    int64_t lastTrigger = -1000000000;
    std::vector<int64_t> triggers;
    for (int64_t counter = 0; counter < (int64_t) left.size(); ++counter)
    {
        const float x = std::fabs((left[(size_t) counter] + right[(size_t) counter]) * 0.5f);
        const float cf = x > fastEnv ? fastAttack : fastRelease;
        fastEnv = (1.0f - cf) * x + cf * fastEnv;
        const float cs = x > slowEnv ? slowAttack : slowRelease;
        slowEnv = (1.0f - cs) * x + cs * slowEnv;
        const float fastDb = 20.0f * std::log10(fastEnv + 1e-9f);
        const float diff = fastDb - 20.0f * std::log10(slowEnv + 1e-9f);
        const bool trigger = armed && fastDb > -50.0f && diff > 8.0f && counter - lastTrigger > minSpacing;
        if (diff < 3.0f)
            armed = true;
        if (trigger)
        {
            armed = false;
            lastTrigger = counter;
            triggers.push_back(counter);
        }
    }
    return triggers;
}

// The detector's triggers: each one sets a new pending onset.
std::vector<int64_t> detectorTriggers(const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    HitDetector d;
    d.prepare(rate);
    std::vector<int64_t> triggers;
    int64_t pending = -1;
    for (size_t k = 0; k < left.size(); ++k)
    {
        const int64_t counter = d.getCounter();
        d.processSample(left[k], right[k]);
        if (d.getPendingOnset() >= 0 && d.getPendingOnset() != pending)
            triggers.push_back(counter);
        pending = d.getPendingOnset();
    }
    return triggers;
}

struct Material
{
    const char* name;
    testsig::Stereo (*make)(double rate);
};

testsig::Stereo drums(double rate) { return testsig::drumPart(rate, 8.2); }

// Bursts of noise at levels from -70 dB to 0 dB and back: every envelope
// ratio passes the thresholds many times, some near -50 dB.
testsig::Stereo noiseLevels(double rate)
{
    testsig::Noise noise = testsig::Noise::xorshift(7);
    testsig::Stereo s;
    const int burst = (int) (rate * 0.07);
    for (int b = 0; b < 120; ++b)
    {
        const double db = -70.0 + 70.0 * std::fabs(std::sin(b * 0.17)) + 0.37 * (b % 5);
        const double gain = std::pow(10.0, db / 20.0) * (b % 3 == 0 ? 1.0 : 0.5 + 0.5 * std::fabs(std::sin(b * 1.3)));
        for (int k = 0; k < burst; ++k)
        {
            const double env = k < burst / 2 ? 1.0 : std::exp(-(k - burst / 2) / (rate * 0.004));
            s.l.push_back((float) (gain * env * noise.next()));
            s.r.push_back((float) (gain * env * noise.next()));
        }
    }
    return s;
}

// Tones that step up by a little more or less than 8 dB, and fade in slowly.
testsig::Stereo toneSteps(double rate)
{
    testsig::Stereo s;
    double phase = 0.0;
    const int step = (int) (rate * 0.15);
    for (int b = 0; b < 60; ++b)
    {
        const double db = -60.0 + (b % 12) * (7.6 + 0.05 * (b / 12));
        const double gain = std::pow(10.0, db / 20.0);
        for (int k = 0; k < step; ++k)
        {
            phase += testsig::twoPi * (80.0 + 20.0 * b) / rate;
            const double fade = b % 4 == 3 ? (double) k / step : 1.0;
            const float v = (float) (gain * fade * std::sin(phase));
            s.l.push_back(v);
            s.r.push_back(v * 0.9f);
        }
    }
    return s;
}

class DetectorDecisions : public ::testing::TestWithParam<std::tuple<Material, double>>
{
};

TEST_P(DetectorDecisions, SameTriggersAsTheDecibelThresholds)
{
    const auto [material, rate] = GetParam();
    const testsig::Stereo s = material.make(rate);
    const std::vector<int64_t> expected = decibelTriggers(s.l, s.r, rate);
    ASSERT_GT(expected.size(), 5u) << material.name;
    EXPECT_EQ(detectorTriggers(s.l, s.r, rate), expected) << material.name << " at " << rate;
}

INSTANTIATE_TEST_SUITE_P(Materials, DetectorDecisions,
                         ::testing::Combine(::testing::Values(Material { "drums", drums },
                                                              Material { "noise", noiseLevels },
                                                              Material { "tones", toneSteps }),
                                            ::testing::Values(8000.0, 44100.0, 48000.0, 96000.0, 192000.0)));
} // namespace
