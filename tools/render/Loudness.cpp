#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Loudness
{
namespace
{
struct Destroyer
{
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

double decibels(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

juce::String measure(const juce::AudioBuffer<float>& audio, double sampleRate, Figures& out)
{
    out = {};
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    const auto rate = static_cast<unsigned long>(std::lround(sampleRate));
    std::unique_ptr<ebur128_state, Destroyer> state(ebur128_init(
        static_cast<unsigned>(channels), rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    if (channels < 1 || channels > 2 || state == nullptr)
        return "cannot measure " + juce::String(channels) + " channels at " + juce::String(sampleRate) + " Hz";

    // In chunks, so the interleaved copy stays small.
    constexpr int chunk = 16384;
    std::vector<float> interleaved(static_cast<size_t>(chunk) * static_cast<size_t>(channels));
    double sumSquares = 0.0;
    for (int start = 0; start < frames; start += chunk)
    {
        const int n = std::min(chunk, frames - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* src = audio.getReadPointer(c, start);
            for (int i = 0; i < n; ++i)
            {
                interleaved[static_cast<size_t>(i * channels + c)] = src[i];
                sumSquares += static_cast<double>(src[i]) * src[i];
            }
        }
        if (ebur128_add_frames_float(state.get(), interleaved.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS)
            return "the loudness meter refused the audio";
    }

    const double seconds = frames / sampleRate;
    double value = 0.0;
    if (seconds < 0.4)
        out.integratedMissing = "shorter than one 400 ms gating block";
    else if (ebur128_loudness_global(state.get(), &value) != EBUR128_SUCCESS || !std::isfinite(value))
        out.integratedMissing = "silent: no block above the -70 LUFS gate";
    else
        out.integratedLufs = value;

    if (seconds < 3.0)
        out.rangeMissing = "shorter than one 3 s short-term window";
    else if (ebur128_loudness_range(state.get(), &value) == EBUR128_SUCCESS && std::isfinite(value))
        out.loudnessRange = value;
    else
        out.rangeMissing = "silent";

    double samplePeak = 0.0, truePeak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double p = 0.0;
        if (ebur128_sample_peak(state.get(), static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            samplePeak = std::max(samplePeak, p);
        if (ebur128_true_peak(state.get(), static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            truePeak = std::max(truePeak, p);
    }
    out.samplePeakDb = decibels(samplePeak);
    // The true peak is never below the samples themselves.
    out.truePeakDb = decibels(std::max(truePeak, samplePeak));
    const double rms = frames > 0 ? std::sqrt(sumSquares / (static_cast<double>(frames) * channels)) : 0.0;
    if (samplePeak > 0.0 && rms > 0.0)
        out.crestDb = decibels(samplePeak) - decibels(rms);
    return {};
}
} // namespace Loudness
