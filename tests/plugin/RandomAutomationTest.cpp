// Random automation: every parameter moves every block while drums play,
// often to their extremes, and now and then the raw values are pushed far
// outside their ranges (through setValueNotifyingHost with values outside
// 0..1 and straight into the raw atomics, as a broken host or a corrupt
// restore could). The output stays finite and never exceeds the ceiling
// times the output gain at their range limits.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace processortest;

namespace
{
// Normalised values a host could send besides its ordinary ones.
const float wildNormalised[] = { -1.0f,
                                 2.0f,
                                 -1.0e9f,
                                 1.0e9f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() };

// Raw values far outside every range.
const float wildRaw[] = { -1.0e30f,
                          1.0e30f,
                          -1.0e6f,
                          1.0e6f,
                          -200.0f,
                          200.0f,
                          3.5f,
                          -3.5f,
                          0.5f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max() };

struct AutomationRun
{
    int64_t blocks = 0;
    int nonFinite = 0;
    int overCeiling = 0;
    float loudest = 0.0f;
};

bool isMonitoring(juce::AudioProcessorParameter& param)
{
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(&param);
    return ranged != nullptr
        && std::any_of(Parameters::monitoringIds.begin(), Parameters::monitoringIds.end(),
                       [ranged](const char* id) { return ranged->getParameterID() == id; });
}

// `blocks` blocks of drums in random sizes (fixed seed). Every block every
// parameter gets a new value; `wild` adds the out-of-range writes.
AutomationRun automate(uint32_t seed, int blocks, bool wild, double rate)
{
    ZUKProcessor p;
    p.prepareToPlay(rate, 1024);
    // Every parameter of the sound; the monitoring switches (Compare plays
    // the dry, Delta the difference) stay off: what they play is no output
    // the ceiling promises anything about.
    juce::Array<juce::AudioProcessorParameter*> params;
    for (auto* param : p.getParameters())
        if (!isMonitoring(*param))
            params.add(param);
    EXPECT_EQ(params.size(), Parameters::numParameters - static_cast<int>(Parameters::monitoringIds.size()));

    std::vector<std::atomic<float>*> raw;
    for (auto* param : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
        raw.push_back(ranged != nullptr ? p.parameters.getRawParameterValue(ranged->getParameterID()) : nullptr);
    }

    testsig::Noise random(seed);
    Drums drums(rate);
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    // The loudest the chain may get: the highest ceiling (-0.1 dB) through
    // the highest output gain (+6 dB).
    const float bound = std::pow(10.0f, (-0.1f + 6.0f) / 20.0f) * 1.0001f;

    AutomationRun result;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < params.size(); ++i)
        {
            const int kind = random.below(10);
            if (kind < 6)
                params[i]->setValueNotifyingHost(static_cast<float>(random.unit()));
            else if (kind < 8)
                params[i]->setValueNotifyingHost(random.below(2) == 0 ? 0.0f : 1.0f);
            else if (wild && kind == 8)
                params[i]->setValueNotifyingHost(
                    wildNormalised[random.below(static_cast<int>(std::size(wildNormalised)))]);
            else if (wild && raw[static_cast<size_t>(i)] != nullptr)
                raw[static_cast<size_t>(i)]->store(wildRaw[random.below(static_cast<int>(std::size(wildRaw)))]);
        }

        const int n = random.below(1025);
        buffer.setSize(2, n, false, false, true);
        drums.fill(buffer, n);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample(c, i);
                result.nonFinite += std::isfinite(y) ? 0 : 1;
                result.overCeiling += std::fabs(y) > bound ? 1 : 0;
                if (std::isfinite(y))
                    result.loudest = std::max(result.loudest, std::fabs(y));
            }
        ++result.blocks;
    }
    EXPECT_TRUE(std::isfinite(p.lastInputPeakDb.load()));
    return result;
}
} // namespace

TEST(RandomAutomation, InRangeValuesEveryBlockKeepTheOutputFiniteAndUnderTheCeiling)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto r = automate(4321, 600, false, rate);
        EXPECT_EQ(r.nonFinite, 0) << rate;
        EXPECT_EQ(r.overCeiling, 0) << rate << " loudest " << r.loudest;
        EXPECT_EQ(r.blocks, 600);
    }
}

TEST(RandomAutomation, OutOfRangeAndNonFiniteValuesNeverPoisonTheOutput)
{
    for (uint32_t seed : { 1u, 77u, 2026u })
    {
        const auto r = automate(seed, 600, true, 48000.0);
        EXPECT_EQ(r.nonFinite, 0) << seed;
        EXPECT_EQ(r.overCeiling, 0) << seed << " loudest " << r.loudest;
    }
}

// With the output gain at 0 dB and only the ceiling moving (in range and
// beyond), no sample exceeds the ceiling in force: the true-peak limiter's
// clamp holds under automation.
TEST(RandomAutomation, CeilingHoldsWhileEverythingElseMoves)
{
    ZUKProcessor p;
    p.prepareToPlay(48000.0, 512);
    testsig::Noise random(555);
    Drums drums(48000.0);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    auto& params = p.getParameters();
    auto* ceiling = p.parameters.getParameter("ceiling");
    auto* output = p.parameters.getParameter("output");
    int over = 0;
    for (int b = 0; b < 400; ++b)
    {
        for (auto* param : params)
            if (param != ceiling && param != output && !isMonitoring(*param))
                param->setValueNotifyingHost(random.below(4) == 0 ? static_cast<float>(random.below(2))
                                                                  : static_cast<float>(random.unit()));
        // The ceiling rises in steps every 20 blocks from -3 dB to -0.1 dB,
        // then falls back. A falling ceiling is reached through the
        // settings glide, so the 20 blocks after a fall are not counted; a
        // rising one is never exceeded.
        const int step = (b / 20) % 5;
        if (b % 20 == 0)
            setParameter(p, "ceiling", -3.0f + 2.9f * static_cast<float>(step) / 4.0f);
        setParameter(p, "trim", 12.0f);
        buffer.setSize(2, 512, false, false, true);
        drums.fill(buffer, 512);
        buffer.applyGain(4.0f); // hot input: the limiter works all the time
        p.processBlock(buffer, midi);
        if (step == 0)
            continue;
        const float limit = std::pow(10.0f, ceiling->convertFrom0to1(ceiling->getValue()) / 20.0f) * 1.0001f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                over += std::fabs(buffer.getSample(c, i)) > limit ? 1 : 0;
    }
    EXPECT_EQ(over, 0);
}
