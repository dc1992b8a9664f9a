#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

// The project's own demo material, synthesised: no sample files. The same
// call always gives bit-identical audio.
namespace DemoDrums
{
constexpr double sampleRate = 48000.0;

struct Demo
{
    const char* name;               // file stem: "kick", "snare", "loop"
    const char* mode;               // the plug-in mode it is meant for
    juce::AudioBuffer<float> audio; // stereo, at sampleRate
};

juce::AudioBuffer<float> kick();  // eight kicks, 120 BPM quarters
juce::AudioBuffer<float> snare(); // eight snare hits
juce::AudioBuffer<float> loop();  // four bars of kick, snare and hats

std::vector<Demo> all();
} // namespace DemoDrums
