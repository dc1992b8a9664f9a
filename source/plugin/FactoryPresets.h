#pragma once
#include "Mode.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <utility>
#include <vector>

// The factory presets: named settings, a few per mode. A preset sets every
// parameter (those it does not name take their defaults) and nothing else:
// its state carries no analysis, so loading one keeps what the plug-in has
// learned about the user's drums, and no editor size.
struct FactoryPreset
{
    const char* name; // shown in hosts and used as the file name
    Mode mode;        // the "mode" choice
    // Parameter ID and value in plain units (choices by index, switches 0/1).
    std::vector<std::pair<const char*, float>> values;
};

const std::vector<FactoryPreset>& factoryPresets();

// By name, ignoring case and surrounding space; nullptr when there is none.
const FactoryPreset* findFactoryPreset(const juce::String& name);

// The state a host would store for the preset, in the processor's own
// grammar (what setStateInformation reads): every parameter of `parameters`'
// layout with the preset's value or its default, no analysis child.
juce::MemoryBlock factoryPresetState(const FactoryPreset& preset, const juce::AudioProcessorValueTreeState& parameters);
