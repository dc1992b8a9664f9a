#include "PresetOption.h"
#include "FactoryPresets.h"
#include "StateReader.h"
#include "Vst3PresetFile.h"
#include "ZUKProcessor.h"

juce::String loadPresetOption(const juce::String& nameOrFile, juce::MemoryBlock& stateOut)
{
    stateOut.reset();
    if (const auto* preset = findFactoryPreset(nameOrFile))
    {
        ZUKProcessor processor; // the layout gives every other parameter its default
        stateOut = factoryPresetState(*preset, processor.parameters);
        return {};
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(nameOrFile);
    if (!file.existsAsFile())
        return "no factory preset or preset file \"" + nameOrFile + "\" (--list-presets lists the factory presets)";

    juce::MemoryBlock contents;
    if (!file.loadFileAsData(contents))
        return "cannot read the preset " + file.getFullPathName();

    juce::MemoryBlock state;
    if (const auto error = Vst3PresetFile::read(contents, state); error.isNotEmpty())
        return file.getFullPathName() + ": " + error;

    // The component chunk of another JUCE plug-in with our class ID, or any
    // other bytes, would be ignored by the processor: say so instead.
    const auto tree = StateReader::readContainer(state.getData(), static_cast<int>(state.getSize()));
    if (!tree.hasType("ZUK"))
        return file.getFullPathName() + ": the preset holds no ZUK! state";

    stateOut = state;
    return {};
}

juce::String listPresets()
{
    juce::String text;
    for (const auto& preset : factoryPresets())
        text << juce::String(preset.name).paddedRight(' ', 18) << "(" << Parameters::modeName(preset.mode) << ")\n";
    return text;
}
