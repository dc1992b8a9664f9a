#pragma once
#include <juce_core/juce_core.h>

// zuk-render --snapshot editor.png [--scale S] [--mode kick|snare|drums] [--about]
// Opens the editor of a fresh processor offscreen at the given window scale
// (stored as "uiScale", so the editor's own clamping applies), paints it
// exactly as on screen and writes a PNG. Returns the process exit code.
int runSnapshotCommand(const juce::StringArray& args);
