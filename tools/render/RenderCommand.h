#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// zuk-render's own job: run ZUKProcessor offline over an audio file, or over
// the synthesised demo drums, the way a host would.
//
//   zuk-render IN OUT [id=value ...] [--block N]
//              [--state-in FILE] [--state-out FILE]
//   zuk-render --out-dir DIR [id=value ...] [--block N]
//
// Returns the process exit code: 0 on success, 1 with a one-line message on
// stderr for any bad argument or file; nothing is written on failure.
int runRenderCommand(const juce::StringArray& args);

namespace Render
{
// One "id=value" setting in plain units, already checked against the layout.
struct Setting
{
    juce::String id;
    float value = 0.0f;
};

// Parses "id=value" for this processor's parameters: plain units for
// numbers, choice names or indices ("mode=Kick"), on/off for switches.
// Returns an error message, empty on success.
juce::String parseSetting(juce::AudioProcessorValueTreeState& parameters, const juce::String& text, Setting& out);

struct Stats
{
    double seconds = 0.0;        // duration of the audio
    float peakIn = 0.0f;         // linear
    float peakOut = 0.0f;        // linear
    double processSeconds = 0.0; // wall-clock time spent processing
};

// Called with the fraction done, now and then.
using Progress = std::function<void(double)>;

// Runs a fresh processor over `input` (one or two channels) in blocks of
// blockSize and returns its stereo output with the latency compensated: the
// output lines up with the input and has the same length, the last samples
// flushed out of the plug-in's delay lines. A saved state (the blob a host
// stores) is restored first if given, then the settings are applied; the
// state after the render is stored into stateOut if given.
juce::AudioBuffer<float> process(const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                 const std::vector<Setting>& settings, Stats& stats, const Progress& progress = {},
                                 const juce::MemoryBlock* stateIn = nullptr, juce::MemoryBlock* stateOut = nullptr);

// Why the processor cannot take audio of this shape, empty when it can:
// one or two channels at 8 to 384 kHz.
juce::String unprocessable(int channels, double sampleRate);
} // namespace Render
