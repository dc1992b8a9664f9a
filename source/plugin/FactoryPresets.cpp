#include "FactoryPresets.h"

const std::vector<FactoryPreset>& factoryPresets()
{
    // Values to be tuned by ear and by measurement against recorded and
    // synthesised drums; none may push the output into the ceiling for long.
    static const std::vector<FactoryPreset> presets {
        { "Tight Kick", 0, { { "k1", 0.6f }, { "k2", 0.2f }, { "k3", 0.3f }, { "k4", 0.7f }, { "k5", 0.1f } } },
        { "Deep Sub Kick", 0, { { "k1", 0.3f }, { "k2", 0.9f }, { "k3", 0.1f }, { "k4", 0.2f }, { "k5", 0.2f } } },
        { "Driven Kick", 0, { { "k1", 0.5f }, { "k2", 0.4f }, { "k3", 0.4f }, { "k4", 0.3f }, { "k5", 0.7f },
                              { "clip", 0.4f } } },
        { "Cracking Snare", 1, { { "s1", 0.7f }, { "s2", 0.3f }, { "s3", 0.6f }, { "s4", -0.2f }, { "s5", 0.2f } } },
        { "Fat Snare", 1, { { "s1", 0.3f }, { "s2", 0.8f }, { "s3", 0.2f }, { "s4", 0.3f }, { "s5", 0.3f } } },
        { "Roomy Snare", 1, { { "s1", 0.4f }, { "s2", 0.4f }, { "s3", 0.3f }, { "s4", 0.8f }, { "s5", 0.1f } } },
        { "Glued Bus", 2, { { "d1", 0.3f }, { "d2", 0.7f }, { "d3", 0.3f }, { "d4", 0.2f }, { "d5", 0.1f } } },
        { "Punchy Bus", 2, { { "d1", 0.8f }, { "d2", 0.3f }, { "d3", 0.4f }, { "d4", 0.3f }, { "d5", 0.2f },
                             { "clip", 0.3f } } },
        { "Wide Air Bus", 2, { { "d1", 0.3f }, { "d2", 0.4f }, { "d3", 0.2f }, { "d4", 0.7f }, { "d5", 0.7f } } },
    };
    return presets;
}

const FactoryPreset* findFactoryPreset(const juce::String& name)
{
    const auto wanted = name.trim();
    for (const auto& preset : factoryPresets())
        if (wanted.equalsIgnoreCase(preset.name))
            return &preset;
    return nullptr;
}

juce::MemoryBlock factoryPresetState(const FactoryPreset& preset,
                                     const juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree state(parameters.state.getType());
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        float value = ranged->convertFrom0to1(ranged->getDefaultValue());
        if (ranged->getParameterID() == "mode")
            value = static_cast<float>(preset.mode);
        for (const auto& [id, v] : preset.values)
            if (ranged->getParameterID() == id)
                value = ranged->convertFrom0to1(ranged->convertTo0to1(v));
        juce::ValueTree param("PARAM");
        param.setProperty("id", ranged->getParameterID(), nullptr);
        param.setProperty("value", value, nullptr);
        state.appendChild(param, nullptr);
    }

    juce::MemoryBlock blob;
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}
