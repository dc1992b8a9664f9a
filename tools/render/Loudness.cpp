#include "Loudness.h"

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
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

// The true peak: the largest sample of the signal resampled to 192 kHz by
// libsoxr at very high quality, in chunks. libebur128's own reading is
// BS.1770's 4x interpolator, whose short filter reads up to 1.5 dB low on
// material with energy near the top of the band (noise, hats, clipped
// drums); resampling to 192 kHz first is what ffmpeg's meter does, and with
// a filter flat almost to the top of the band it stays within 0.1 dB of a
// 16x windowed-sinc reference. At 192 kHz and above, the samples.
double truePeak(const juce::AudioBuffer<float>& audio, double sampleRate, double samplePeak)
{
    constexpr double targetRate = 192000.0;
    if (sampleRate >= targetRate)
        return samplePeak;
    const int channels = audio.getNumChannels();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // Flat to 99 % of the band (VHQ alone starts rolling off at 91 %): the
    // top of the band is where the peaks between samples come from.
    quality.passband_end = 0.99;
    soxr_error_t error = nullptr;
    std::unique_ptr<soxr, decltype(&soxr_delete)> resampler(
        soxr_create(sampleRate, targetRate, static_cast<unsigned>(channels), &error, &io, &quality, nullptr),
        &soxr_delete);
    if (resampler == nullptr || error != nullptr)
        return std::numeric_limits<double>::quiet_NaN();

    constexpr int chunk = 8192;
    const int outCapacity = static_cast<int>(std::ceil(chunk * targetRate / sampleRate)) + 64;
    std::vector<float> in(static_cast<size_t>(chunk * channels)), out(static_cast<size_t>(outCapacity * channels));
    float peak = 0.0f;
    const int frames = audio.getNumSamples();
    for (int start = 0;; start += chunk)
    {
        // Past the end: a null input flushes the resampler's tail.
        const int n = std::clamp(frames - start, 0, chunk);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                in[static_cast<size_t>(i * channels + c)] = audio.getSample(c, start + i);
        size_t consumed = 0;
        do
        {
            size_t used = 0, produced = 0;
            error = soxr_process(
                resampler.get(), n > 0 ? in.data() + consumed * static_cast<size_t>(channels) : nullptr,
                static_cast<size_t>(n) - consumed, &used, out.data(), static_cast<size_t>(outCapacity), &produced);
            if (error != nullptr)
                return std::numeric_limits<double>::quiet_NaN();
            consumed += used;
            for (size_t k = 0; k < produced * static_cast<size_t>(channels); ++k)
                peak = std::max(peak, std::abs(out[k]));
            if (n == 0 && produced == 0)
                return peak;
        } while (consumed < static_cast<size_t>(n) || n == 0);
    }
}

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
        static_cast<unsigned>(channels), rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK));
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

    double samplePeak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double p = 0.0;
        if (ebur128_sample_peak(state.get(), static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            samplePeak = std::max(samplePeak, p);
    }
    out.samplePeakDb = decibels(samplePeak);
    // Never below the samples themselves (the resampler's ripple could dip under them).
    out.truePeakDb = decibels(std::max(truePeak(audio, sampleRate, samplePeak), samplePeak));
    const double rms = frames > 0 ? std::sqrt(sumSquares / (static_cast<double>(frames) * channels)) : 0.0;
    if (samplePeak > 0.0 && rms > 0.0)
        out.crestDb = decibels(samplePeak) - decibels(rms);
    return {};
}
} // namespace Loudness
