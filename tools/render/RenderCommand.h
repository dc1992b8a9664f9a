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
    double processSeconds = 0.0; // wall-clock time inside the processor's blocks
    double totalSeconds = 0.0;   // wall-clock time of the whole run, reading and writing included
};

// Called with the fraction done, now and then.
using Progress = std::function<void(double)>;

// Hands the processor its next input: up to n frames into one array per
// input channel; returns how many. Fewer than asked, before the length
// given, stops the render.
using Input = std::function<int(float* const* channels, int n)>;

// Takes the next n frames of output (two channels, latency compensated);
// false stops the render.
using Output = std::function<bool(const float* const* channels, int n)>;

// Runs a fresh processor over `length` frames of one or two channels from
// `input` in blocks of blockSize and hands `output` its stereo output with
// the latency compensated: the output lines up with the input and has the
// same length, the last samples flushed out of the plug-in's delay lines.
// Only a few blocks are held at any time. A saved state (the blob a host
// stores) is restored first if given, then the settings are applied; the
// state after the render is stored into stateOut if given. Returns false
// when the input ran short or the output refused.
bool stream(int inputChannels, juce::int64 length, double sampleRate, int blockSize,
            const std::vector<Setting>& settings, Stats& stats, const Input& input, const Output& output,
            const Progress& progress = {}, const juce::MemoryBlock* stateIn = nullptr,
            juce::MemoryBlock* stateOut = nullptr);

// stream() over audio in memory, returning the whole output.
juce::AudioBuffer<float> process(const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                 const std::vector<Setting>& settings, Stats& stats, const Progress& progress = {},
                                 const juce::MemoryBlock* stateIn = nullptr, juce::MemoryBlock* stateOut = nullptr);

// Why the processor cannot take audio of this shape, empty when it can:
// one or two channels at 8 to 384 kHz.
juce::String unprocessable(int channels, double sampleRate);
} // namespace Render
