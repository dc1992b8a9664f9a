#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Audio files through libsndfile: WAV, AIFF and FLAC in integer PCM or
// float, read whole into memory and written back in the same encoding.
namespace AudioFile
{
struct Audio
{
    juce::AudioBuffer<float> samples; // one buffer channel per file channel
    double sampleRate = 0.0;
    int format = 0;        // libsndfile's container | encoding, as read
    int bitsPerSample = 0; // 8, 16, 24, 32 (integer or float) or 64
};

// True for the names the tool treats as audio (by extension, any case),
// whether or not it can process that kind.
bool looksLikeAudio(const juce::File& file);

// The audio files under `dir`, recursively, as paths relative to it (with
// '/'), sorted. Hidden files and folders are passed over; `others` counts the
// files that are not audio.
juce::StringArray findUnder(const juce::File& dir, int& others);

// Reads the whole file. Refuses, with a one-line reason, anything but WAV,
// AIFF and FLAC in PCM or float, and a file whose audio ends before its
// header says it should. Returns the reason, empty on success.
juce::String read(const juce::File& file, Audio& out);

// Writes `audio` in `format` through a temporary sibling that replaces
// `file` only once it is complete and closed; on failure nothing is left.
// Integer encodings are clipped, not wrapped. Returns the reason, empty on
// success.
juce::String write(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int format);

// The format for writing `file`: its container from the extension (.wav,
// .aif/.aiff, .flac), with the encoding of `like` when that container holds
// it and 24-bit PCM otherwise. 0 for an extension the tool cannot write.
int formatForName(const juce::File& file, int like);

// 24-bit PCM WAV: the demo renders' format.
int wav24();

// Short description, e.g. "FLAC 24-bit".
juce::String describe(int format);
} // namespace AudioFile
