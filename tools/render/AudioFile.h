#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Audio files through libsndfile: WAV, AIFF and FLAC in integer PCM or
// float, read and written a stretch at a time (or whole, for short audio)
// in the same encoding.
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

// A file read from the start a stretch at a time, so memory does not grow
// with its length. open refuses what read refuses up front; a stretch that
// ends before the length the header gives stops the reading with the
// reason in error().
class Reader
{
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Returns the reason the file cannot be read, empty on success.
    juce::String open(const juce::File& file);

    double sampleRate() const noexcept { return rate; }
    int channels() const noexcept { return numChannels; }
    juce::int64 frames() const noexcept { return length; }
    int format() const noexcept { return fileFormat; }
    int bitsPerSample() const noexcept;

    // Up to n frames into one array per channel; returns how many were read:
    // n until the end, then what is left, then 0. Fewer before the end means
    // the file is corrupt or cut short: error() then says which.
    int read(float* const* channelData, int n);

    // Goes back to `frame` for a second look at part of the file.
    bool seek(juce::int64 frame);

    const juce::String& error() const noexcept { return failure; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
    double rate = 0.0;
    int numChannels = 0;
    juce::int64 length = 0;
    juce::int64 filePosition = 0; // frames taken from the file
    int fileFormat = 0;
    std::vector<float> interleaved; // the chunk read ahead
    int buffered = 0, served = 0;   // frames in it, frames of them handed out
    juce::String failure;
};

// A file written a stretch at a time into a temporary sibling that replaces
// the target only when finish succeeds; abandoned (or destroyed unfinished),
// it leaves nothing behind. Integer encodings are clipped, not wrapped.
class Writer
{
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Returns the reason the file cannot be written, empty on success.
    juce::String open(const juce::File& file, int channels, double sampleRate, int format);
    // n frames from one array per channel.
    juce::String write(const float* const* channelData, int n);
    // Completes the file and puts it in place of the target.
    juce::String finish();
    void abandon();

private:
    juce::String flush();

    struct Handle;
    std::unique_ptr<Handle> handle;
    juce::File target, temp;
    int numChannels = 0;
    int buffered = 0; // frames waiting in `interleaved`
    std::vector<float> interleaved;
    juce::String failure;
};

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
