#pragma once
#include <juce_core/juce_core.h>

// zuk-render's --preset: a factory preset by name (case and surrounding
// space ignored) or a VST3 preset file of this plug-in. Fills stateOut with
// the state to restore before rendering and returns an error message
// (empty on success); a missing, truncated or foreign file is refused and
// leaves stateOut empty.
juce::String loadPresetOption(const juce::String& nameOrFile, juce::MemoryBlock& stateOut);

// The factory presets, one per line: name and mode ("Tight Kick  (Kick)").
juce::String listPresets();
