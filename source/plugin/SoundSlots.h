#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>
#include <utility>
#include <vector>

// The two sounds a producer compares (A and B) and the preset each one came
// from. The live slot's sound is in the parameters; the other slot's is kept
// here and saved with the session. A sound is every parameter but the
// monitoring switches, normalised, in host order. Not for the audio thread:
// the window and the host's state calls use it, from any other thread.
class SoundSlots
{
public:
    using Sound = std::vector<float>;

    explicit SoundSlots(juce::AudioProcessorValueTreeState&);

    // The live parameters' sound.
    Sound current() const;
    // A state's sound: its PARAM children, the defaults for those it lacks
    // or holds no number for.
    Sound soundOf(const juce::ValueTree& state) const;
    // Sets the parameters as a host edit would (a gesture per change).
    void apply(const Sound&);

    // 0 for A, 1 for B.
    int getLive() const;
    // Makes a slot live: its sound replaces the parameters, whose sound the
    // other slot keeps. A slot never filled starts as a copy of the live one.
    void select(int slot);
    // The live sound, and its preset, into the other slot.
    void copyToOther();

    // The preset the live sound was loaded from or saved as ("Default" for
    // a new instance; empty when unknown), and whether it has been changed since.
    juce::String getPresetName() const;
    bool isModified() const;
    // The live sound is now the preset `name` (just loaded or saved).
    void presetApplied(const juce::String& name);
    // The preset changed its name (empty: it is gone); the sound stays as it is.
    void presetRenamed(const juce::String& name);

    // A preset's state (as a preset file holds it) made the live sound, as
    // the preset `name`. Returns false, changing nothing, for a state that
    // is not this plug-in's.
    bool applyPreset(const juce::MemoryBlock& state, const juce::String& name);
    // The live sound as a preset state: every sound parameter, nothing else.
    juce::MemoryBlock presetState() const;

    // The slots in a saved state: an "AB" child of the root. read takes it
    // from a state just loaded into the parameters; a state without it (a
    // preset, an older session) keeps the other slot and names the live
    // sound after the factory preset it equals, if any.
    void write(juce::ValueTree& root) const;
    void read(const juce::ValueTree& root);

private:
    struct Slot
    {
        Sound sound; // the other slot only; empty until filled
        juce::String preset;
        Sound reference; // the sound as the preset left it
        bool edited = false;
    };

    juce::AudioProcessorValueTreeState& parameters;
    std::vector<juce::RangedAudioParameter*> soundParameters;
    mutable juce::CriticalSection lock;
    int live = 0;
    Slot liveSlot, otherSlot;

    mutable std::once_flag factorySoundsMade;
    mutable std::vector<std::pair<juce::String, Sound>> factorySounds; // "Default" first

    static bool differ(const Sound&, const Sound&);
    juce::String factoryNameOf(const Sound&) const;
};
