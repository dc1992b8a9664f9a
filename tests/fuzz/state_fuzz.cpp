// Fuzz target for setStateInformation: any blob a host might hand back.
// Whatever it holds, the call returns without crashing or throwing, the
// instance can still save its state, and a block processed afterwards is
// finite (a poisoned target or parameter would turn the output into NaN).
#include "ZUKProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZUKProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 256 };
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto& it = instance();
    it.processor.setStateInformation(data, static_cast<int>(size));

    juce::MemoryBlock saved;
    it.processor.getStateInformation(saved);

    fillKick(it.buffer);
    it.processor.processBlock(it.buffer, it.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < it.buffer.getNumSamples(); ++i)
            if (!std::isfinite(it.buffer.getSample(ch, i)))
                std::abort();
    return 0;
}
