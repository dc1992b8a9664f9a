#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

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

// One or two channels (mono counts once, as BS.1770 weighs a single front
// channel). Returns an error message for a rate or channel count libebur128
// refuses, empty on success.
juce::String measure(const juce::AudioBuffer<float>& audio, double sampleRate, Figures& out);
} // namespace Loudness
