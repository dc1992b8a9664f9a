// Fuzz target for setStateInformation: any blob a host might hand back.
// Whatever it holds, the call returns without crashing, hanging or throwing.
// A blob the state reader refuses leaves every parameter as it was. A blob it
// reads gives the tree JUCE's own XML reader gives (our grammar is a part of
// what JUCE reads, so the two must agree on it), the instance saves a state
// the reader reads again, no parameter becomes non-finite, and a block
// processed afterwards is finite (a poisoned target or parameter would turn
// the output into NaN).
#include "StateReader.h"
#include "ZUKProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZUKProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 64 }; // short: a poisoned filter shows at once
    juce::MidiBuffer midi;

    Instance() { processor.prepareToPlay(48000.0, 256); }
};

Instance& instance()
{
    static Instance* it = new Instance(); // lives for the whole run
    return *it;
}

void fillKick(juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, 0.8f * std::exp(-i / 60.0f) * std::sin(0.02f * static_cast<float>(i)));
}

using RawValues = std::array<float, Parameters::numParameters>;

RawValues rawValues(ZUKProcessor& p)
{
    RawValues values {};
    const auto& params = p.getParameters();
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = params[static_cast<int>(i)]->getValue();
    return values;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto& it = instance();
    const int length = static_cast<int>(size);

    const auto tree = StateReader::readContainer(data, length);
    if (tree.isValid())
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(data, length);
        if (xml == nullptr || !juce::ValueTree::fromXml(*xml).isEquivalentTo(tree))
            std::abort();
    }

    const auto before = rawValues(it.processor);
    it.processor.setStateInformation(data, length);
    const auto after = rawValues(it.processor);
    if (!tree.isValid())
    {
        if (std::memcmp(before.data(), after.data(), sizeof(RawValues)) != 0)
            std::abort();
        return 0;
    }
    for (const float v : after)
        if (!std::isfinite(v))
            std::abort();

    juce::MemoryBlock saved;
    it.processor.getStateInformation(saved);
    if (!StateReader::readContainer(saved.getData(), static_cast<int>(saved.getSize())).isValid())
        std::abort();

    fillKick(it.buffer);
    it.processor.processBlock(it.buffer, it.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < it.buffer.getNumSamples(); ++i)
            if (!std::isfinite(it.buffer.getSample(ch, i)))
                std::abort();
    return 0;
}
