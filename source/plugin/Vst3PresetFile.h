#pragma once
#include <juce_core/juce_core.h>

// VST3 preset files (.vstpreset) of the plug-in's audio component class, as
// a VST3 host saves and loads them:
//
//   'VST3', version 1 (int32), the class ID as 32 hex digits, the offset of
//   the chunk list (int64); the chunk data; then 'List', the entry count
//   (int32) and per entry its ID (4 bytes), offset and size (int64 each).
//   All numbers little-endian.
//
// The component chunk ('Comp') holds the state the component's getState
// writes, which is the processor's saved state (a host-saved preset may end
// in JUCE's private bypass record). The files written here have no
// controller chunk ('Cont'): JUCE's edit controller keeps no state of its
// own and refuses setState, so the SDK's preset loader would report a file
// with even an empty one as failed. Files that have one are read all the same.
namespace Vst3PresetFile
{
// The audio component's class ID as a preset file spells it: 32 upper-case
// hex digits of the 16 ID bytes in reading order.
juce::String componentClassId();

// A preset file holding componentState in its 'Comp' chunk.
juce::MemoryBlock write(const juce::MemoryBlock& componentState);

// Reads a preset file: the 'Comp' chunk's bytes into componentState, with
// a trailing JUCE private record removed. Returns an error message (empty
// on success); on error componentState is left empty.
juce::String read(const juce::MemoryBlock& file, juce::MemoryBlock& componentState);
} // namespace Vst3PresetFile
