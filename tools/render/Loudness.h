#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Loudness figures of a whole file, measured to ITU-R BS.1770-4 / EBU R128
// by libebur128 (integrated loudness, range, sample peak); the true peak on
// the signal resampled to 192 kHz by libsoxr. A figure that cannot be
// measured is NaN, with the reason.
namespace Loudness
{
struct Figures
{
    double integratedLufs = std::numeric_limits<double>::quiet_NaN();
    juce::String integratedMissing; // why integratedLufs is NaN
    double loudnessRange = std::numeric_limits<double>::quiet_NaN();
    juce::String rangeMissing;                                      // why loudnessRange is NaN
    double samplePeakDb = std::numeric_limits<double>::quiet_NaN(); // dBFS, NaN for digital silence
    double truePeakDb = std::numeric_limits<double>::quiet_NaN();   // dBTP
    double crestDb = std::numeric_limits<double>::quiet_NaN();      // sample peak over RMS, all channels
};

// The figures of audio that arrives a stretch at a time: memory stays the
// same whatever the length. One or two channels (mono counts once, as
// BS.1770 weighs a single front channel).
class Meter
{
public:
    Meter();
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // Returns an error message for a rate or channel count libebur128
    // refuses, empty on success.
    juce::String start(int channels, double sampleRate);
    // The next n frames, one array per channel.
    void add(const float* const* channelData, int n);
    // The figures of everything added; an error message if the meter
    // refused the audio.
    juce::String finish(Figures& out);

private:
    void measureChunk();

    struct State;
    std::unique_ptr<State> state;
};

// The figures of audio in memory, through a Meter.
juce::String measure(const juce::AudioBuffer<float>& audio, double sampleRate, Figures& out);
} // namespace Loudness
