#include "FactoryPresets.h"
#include "Parameters.h"
#include <algorithm>

const std::vector<FactoryPreset>& factoryPresets()
{
    // Tuned against the demo drums and synthesised ones (hot and quiet):
    // each does what its name says and none pushes past the ceiling. The
    // figures below are the demo drums' change against the dry take.
    static const std::vector<FactoryPreset> presets {
        // Decay to -20 dB 187 -> 63 ms; crest +4.6 dB; a little sub kept for weight.
        { "Tight Kick",
          Mode::kick,
          { { "k1", 0.6f }, { "k2", 0.3f }, { "k3", 0.3f }, { "k4", 0.7f }, { "k5", 0.1f } } },
        // Energy below 70 Hz +4.6 dB; the body rings as long as the dry kick.
        { "Deep Sub Kick",
          Mode::kick,
          { { "k1", 0.3f }, { "k2", 0.9f }, { "k3", 0.0f }, { "k4", -0.1f }, { "k5", 0.2f } } },
        // Drive and clipping: dense (crest 13 -> 11 dB) and loud, held at the ceiling.
        { "Driven Kick",
          Mode::kick,
          { { "k1", 0.5f }, { "k2", 0.4f }, { "k3", 0.4f }, { "k4", 0.3f }, { "k5", 0.6f }, { "clip", 0.3f } } },
        // Above 4 kHz +6.9 dB, decay 139 -> 75 ms.
        { "Cracking Snare",
          Mode::snare,
          { { "s1", 0.7f }, { "s2", 0.3f }, { "s3", 0.6f }, { "s4", -0.2f }, { "s5", 0.2f } } },
        // 150-400 Hz +7.9 dB, sub +6.6 dB.
        { "Fat Snare",
          Mode::snare,
          { { "s1", 0.3f }, { "s2", 0.8f }, { "s3", 0.2f }, { "s4", 0.3f }, { "s5", 0.3f } } },
        // A softened attack and a held tail: 100-250 ms after the hit -26.7 -> -18 dB, decay 139 -> 270 ms.
        { "Roomy Snare",
          Mode::snare,
          { { "s1", -0.3f }, { "s2", 0.5f }, { "s3", 0.2f }, { "s4", 1.0f }, { "s5", 0.3f } } },
        // Bus compression and a touch of clipping: crest 16.1 -> 15.9 dB, the tail held.
        { "Glued Bus",
          Mode::drums,
          { { "d1", 0.1f }, { "d2", 0.8f }, { "d3", 0.3f }, { "d4", 0.2f }, { "d5", 0.1f }, { "clip", 0.1f } } },
        // Parallel compression and transients: crest 16.1 -> 19.4 dB.
        { "Punchy Bus",
          Mode::drums,
          { { "d1", 0.8f }, { "d2", 0.3f }, { "d3", 0.4f }, { "d4", 0.3f }, { "d5", 0.2f }, { "clip", 0.3f } } },
        // Above 4 kHz +5.2 dB; side against mid +7 dB (widened above 120 Hz).
        { "Wide Air Bus",
          Mode::drums,
          { { "d1", 0.3f }, { "d2", 0.4f }, { "d3", 0.2f }, { "d4", 0.7f }, { "d5", 0.7f } } },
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

juce::MemoryBlock factoryPresetState(const FactoryPreset& preset, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree state(parameters.state.getType());
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        const auto id = ranged != nullptr ? ranged->getParameterID() : juce::String();
        if (ranged == nullptr
            || std::any_of(Parameters::monitoringIds.begin(), Parameters::monitoringIds.end(),
                           [&id](const char* monitoring) { return id == monitoring; }))
            continue;
        float value = ranged->convertFrom0to1(ranged->getDefaultValue());
        if (ranged->getParameterID() == "mode")
            value = static_cast<float>(modeIndex(preset.mode));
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
