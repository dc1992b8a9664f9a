// Every playback after prepareToPlay starts with the settings the parameters
// hold at its first block: output gain, ceiling, mix and every engine
// setting, with no glide from what the processor held before.

#include "ProcessorTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using processortest::setParameter;

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = 742;
constexpr int span = latency + 4800; // the first 100 ms of output

// How the host brings the settings in: before prepare, between prepare and
// the first block, or before a second prepare after playing other settings.
enum class When
{
    beforePrepare,
    afterPrepare,
    beforeSecondPrepare
};

// Renders the first `span` samples of drums after prepareToPlay in host
// blocks of 512; `set` applies the settings at the chosen moment.
juce::AudioBuffer<float> firstOutput(const std::function<void(ZUKProcessor&)>& set, When when, float inputGain = 1.0f,
                                     juce::AudioBuffer<float>* input = nullptr)
{
    ZUKProcessor p;
    juce::MidiBuffer midi;
    if (when == When::beforeSecondPrepare)
    {
        // A first playback with everything up and loud, as far from the
        // settings under test as the parameters go.
        processortest::engageEveryStage(p);
        setParameter(p, "output", 6.0f);
        p.prepareToPlay(rate, 512);
        processortest::Drums other(rate);
        juce::AudioBuffer<float> b(2, 512);
        for (int i = 0; i < 100; ++i)
        {
            other.fill(b, 512);
            p.processBlock(b, midi);
        }
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost(param->getDefaultValue());
    }
    if (when != When::afterPrepare)
        set(p);
    p.prepareToPlay(rate, 512);
    if (when == When::afterPrepare)
        set(p);

    processortest::Drums drums(rate);
    juce::AudioBuffer<float> out(2, span);
    for (int start = 0; start < span; start += 512)
    {
        const int n = std::min(512, span - start);
        juce::AudioBuffer<float> block(2, n);
        drums.fill(block, n);
        block.applyGain(inputGain);
        if (input != nullptr)
            for (int c = 0; c < 2; ++c)
                input->copyFrom(c, start, block, c, 0, n);
        p.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, n);
    }
    return out;
}

const When everyWhen[] = { When::beforePrepare, When::afterPrepare, When::beforeSecondPrepare };
const char* name(When w)
{
    return w == When::beforePrepare ? "set before prepare"
                                    : (w == When::afterPrepare ? "set after prepare" : "set before a second prepare");
}
} // namespace

TEST(PrepareSettings, CeilingHoldsFromTheFirstSample)
{
    for (When when : everyWhen)
    {
        SCOPED_TRACE(name(when));
        const auto out = firstOutput(
            [](ZUKProcessor& p)
            {
                setParameter(p, "ceiling", -3.0f);
                setParameter(p, "clip", 0.5f); // drive the limiter hard
            },
            when, 1.5f); // hot drums, peaks above 0 dBFS
        const float peak = std::max(out.getMagnitude(0, 0, span), out.getMagnitude(1, 0, span));
        RecordProperty(std::string("peakDb ") + name(when), juce::String(20.0f * std::log10(peak), 2).toStdString());
        EXPECT_LE(peak, std::pow(10.0f, -3.0f / 20.0f));
    }
}

// Drums Mix 0 % is no processing: the output is the input, one latency late
// (the user EQ, clip stage and limiter are transparent here).
TEST(PrepareSettings, DryMixIsDryFromTheFirstSample)
{
    for (When when : everyWhen)
    {
        SCOPED_TRACE(name(when));
        juce::AudioBuffer<float> in(2, span);
        const auto out = firstOutput(
            [](ZUKProcessor& p)
            {
                setParameter(p, "mode", 2.0f);
                setParameter(p, "dMix", 0.0f);
            },
            when, 0.5f, &in);
        double diff = 0.0, energy = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i + latency < span; ++i)
            {
                const double d = out.getSample(c, i + latency) - in.getSample(c, i);
                diff += d * d;
                energy += static_cast<double>(in.getSample(c, i)) * in.getSample(c, i);
            }
        ASSERT_GT(energy, 1.0);
        RecordProperty(std::string("differenceDb ") + name(when),
                       juce::String(10.0 * std::log10(std::max(diff, 1.0e-30) / energy), 1).toStdString());
        EXPECT_EQ(diff, 0.0);
    }
}

// The output gain: every sample of the first block carries the set gain,
// exactly; the first block here is longer than the latency.
TEST(PrepareSettings, OutputGainHoldsFromTheFirstSample)
{
    const auto unity = firstOutput([](ZUKProcessor&) {}, When::beforePrepare);
    const float g = std::pow(10.0f, -9.0f * 0.05f);
    for (When when : everyWhen)
    {
        SCOPED_TRACE(name(when));
        ZUKProcessor p;
        juce::MidiBuffer midi;
        if (when == When::beforeSecondPrepare)
        {
            setParameter(p, "output", 6.0f);
            p.prepareToPlay(rate, 2048);
            juce::AudioBuffer<float> b(2, 2048);
            processortest::Drums(rate).fill(b, 2048);
            p.processBlock(b, midi);
        }
        if (when != When::afterPrepare)
            setParameter(p, "output", -9.0f);
        p.prepareToPlay(rate, span);
        if (when == When::afterPrepare)
            setParameter(p, "output", -9.0f);
        juce::AudioBuffer<float> block(2, span);
        processortest::Drums(rate).fill(block, span);
        p.processBlock(block, midi);
        int nonZero = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < span; ++i)
            {
                ASSERT_EQ(block.getSample(c, i), unity.getSample(c, i) * g) << c << " " << i;
                nonZero += block.getSample(c, i) != 0.0f;
            }
        EXPECT_GT(nonZero, 8000);
    }
}

// After the first block the settings glide again, as they always did.
TEST(PrepareSettings, ChangesAfterTheFirstBlockStillGlide)
{
    ZUKProcessor p;
    setParameter(p, "ceiling", -0.1f);
    p.prepareToPlay(rate, 512);
    juce::MidiBuffer midi;
    processortest::Drums drums(rate);
    juce::AudioBuffer<float> block(2, 512);
    drums.fill(block, 512);
    p.processBlock(block, midi);

    setParameter(p, "output", -6.0f);
    juce::AudioBuffer<float> a(2, 4096), b(2, 4096);
    drums.fill(a, 4096);
    b.makeCopyOf(a);
    ZUKProcessor q; // the same stream at unity output
    setParameter(q, "ceiling", -0.1f);
    q.prepareToPlay(rate, 512);
    processortest::Drums(rate).fill(block, 512);
    q.processBlock(block, midi);
    p.processBlock(a, midi);
    q.processBlock(b, midi);
    const float g = std::pow(10.0f, -6.0f * 0.05f);
    const float step = (g - 1.0f) / 4096.0f;
    float gain = 1.0f;
    for (int i = 0; i < 4096; ++i)
    {
        gain += step;
        ASSERT_EQ(a.getSample(0, i), b.getSample(0, i) * gain) << i;
    }
}
