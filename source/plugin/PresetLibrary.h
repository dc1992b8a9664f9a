#pragma once
#include "Mode.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// The presets a window offers: the factory presets, then the user's, which
// are VST3 preset files of this plug-in in one folder (by default the one
// VST3 hosts browse for it, so they list them too, and zuk-render's
// --preset reads them). A preset's name is its file name without the
// extension. Every call runs on the message thread; files are read whole,
// never more than maxFileBytes of them.
class PresetLibrary
{
public:
    struct Entry
    {
        juce::String name;
        bool factory = false;
        Mode mode = Mode::drums; // the preset's "mode" (user presets: as saved)
        juce::File file;         // user presets only
        juce::String problem;    // why the file cannot be used; empty when it can
        bool usable() const { return problem.isEmpty(); }
    };

    // A preset file holds a few kilobytes: anything far larger is not ours.
    static constexpr juce::int64 maxFileBytes = 1 << 20;
    // A folder of thousands of files must not stall the window.
    static constexpr int maxUserFiles = 2000;
    // File names are at most 255 bytes on Linux file systems.
    static constexpr int maxFileNameBytes = 255;

    explicit PresetLibrary(juce::File folder = defaultFolder());

    // ~/.vst3/presets/Brellow Studios/ZUK!
    static juce::File defaultFolder();
    const juce::File& getFolder() const noexcept { return folder; }

    // Factory presets in their order, then the user's by name (unusable
    // files included, with the reason). Files named like a factory preset
    // are the installed copies of the factory set and are not listed twice.
    std::vector<Entry> list() const;

    // The state a preset holds, in the processor's own grammar (every
    // parameter, no analysis). Returns an error message, empty on success.
    juce::String read(const Entry&, const juce::AudioProcessorValueTreeState&, juce::MemoryBlock& state) const;

    // Writes `state` as the user preset `name`, replacing one of that name
    // only when `replace` is set; the file is written whole or not at all.
    // Returns an error message, empty on success.
    juce::String save(const juce::String& name, const juce::MemoryBlock& state, bool replace) const;
    juce::String rename(const Entry&, const juce::String& newName) const;
    juce::String remove(const Entry&) const;

    // Why a name cannot be a user preset's (empty when it can): empty,
    // a factory preset's, or too long for a file name.
    static juce::String checkName(const juce::String& name);

    // A name's file name and back. Every character but '/', '%', control
    // characters and a leading '.' stands for itself; those are written as
    // %XX, so any name round-trips and none leaves the folder.
    static juce::String fileNameFor(const juce::String& name);
    static juce::String nameFromFile(const juce::File&);

private:
    juce::File folder;
    juce::File fileFor(const juce::String& name) const;
    Entry inspect(const juce::File&) const;
};
