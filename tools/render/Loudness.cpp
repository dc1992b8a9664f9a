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

// The largest magnitude of n samples. Eight running maxima instead of one
// let the compiler keep them in one vector register; a maximum does not
// depend on the order it is taken in, so the result is the same.
float largestMagnitude(const float* x, size_t n, float peak)
{
    float lanes[8] { peak, peak, peak, peak, peak, peak, peak, peak };
    size_t k = 0;
    for (; k + 8 <= n; k += 8)
        for (size_t j = 0; j < 8; ++j)
        {
            const float v = std::abs(x[k + j]);
            lanes[j] = lanes[j] < v ? v : lanes[j];
        }
    for (; k < n; ++k)
        lanes[0] = std::max(lanes[0], std::abs(x[k]));
    for (const float lane : lanes)
        peak = std::max(peak, lane);
    return peak;
}

double decibels(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : std::numeric_limits<double>::quiet_NaN();
}

// Frames measured together: libebur128 and the sums take them in stretches
// of this many, the resampler in halves of it, counted from the start of
// the audio however it arrives (the figures then come out the same).
constexpr int chunk = 16384;
constexpr int resamplerChunk = 8192;
constexpr double truePeakRate = 192000.0;
} // namespace

struct Meter::State
{
    std::unique_ptr<ebur128_state, Destroyer> loudness;
    std::unique_ptr<soxr, decltype(&soxr_delete)> resampler { nullptr, &soxr_delete };
    int channels = 0;
    double sampleRate = 0.0;
    std::vector<float> staged; // interleaved, `count` frames of a chunk
    int count = 0;
    std::vector<float> resampled;
    int resampledCapacity = 0; // frames
    juce::int64 frames = 0;
    double sumSquares = 0.0;
    float truePeak = 0.0f;
    bool truePeakFailed = false;
    juce::String error;

    // Through the resampler (a null input flushes its tail); the peak of
    // what comes out.
    void resample(const float* in, int n)
    {
        if (resampler == nullptr || truePeakFailed)
            return;
        size_t consumed = 0;
        do
        {
            size_t used = 0, produced = 0;
            const soxr_error_t failed = soxr_process(
                resampler.get(), n > 0 ? in + consumed * static_cast<size_t>(channels) : nullptr,
                static_cast<size_t>(n) - consumed, &used, resampled.data(), static_cast<size_t>(resampledCapacity),
                &produced);
            if (failed != nullptr)
            {
                truePeakFailed = true;
                return;
            }
            consumed += used;
            truePeak = largestMagnitude(resampled.data(), produced * static_cast<size_t>(channels), truePeak);
            if (n == 0 && produced == 0)
                return;
        } while (consumed < static_cast<size_t>(n) || n == 0);
    }
};

Meter::Meter() = default;
Meter::~Meter() = default;

juce::String Meter::start(int channels, double sampleRate)
{
    state = std::make_unique<State>();
    const auto rate = static_cast<unsigned long>(std::lround(sampleRate));
    if (channels < 1 || channels > 2)
        return "cannot measure " + juce::String(channels) + " channels at " + juce::String(sampleRate) + " Hz";
    state->loudness.reset(ebur128_init(static_cast<unsigned>(channels), rate,
                                       EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK));
    if (state->loudness == nullptr)
        return "cannot measure " + juce::String(channels) + " channels at " + juce::String(sampleRate) + " Hz";
    state->channels = channels;
    state->sampleRate = sampleRate;
    state->staged.assign(static_cast<size_t>(chunk) * static_cast<size_t>(channels), 0.0f);

    // The true peak: the largest sample of the signal resampled to 192 kHz
    // by libsoxr at very high quality. libebur128's own reading is
    // BS.1770's 4x interpolator, whose short filter reads up to 1.5 dB low on
    // material with energy near the top of the band (noise, hats, clipped
    // drums); resampling to 192 kHz first is what ffmpeg's meter does, and
    // with a filter flat almost to the top of the band it stays within 0.1 dB
    // of a 16x windowed-sinc reference. At 192 kHz and above, the samples.
    if (sampleRate < truePeakRate)
    {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        // Flat to 99 % of the band (VHQ alone starts rolling off at 91 %): the
        // top of the band is where the peaks between samples come from.
        quality.passband_end = 0.99;
        soxr_error_t error = nullptr;
        state->resampler.reset(soxr_create(sampleRate, truePeakRate, static_cast<unsigned>(channels), &error, &io,
                                           &quality, nullptr));
        state->truePeakFailed = state->resampler == nullptr || error != nullptr;
        state->resampledCapacity = static_cast<int>(std::ceil(resamplerChunk * truePeakRate / sampleRate)) + 64;
        state->resampled.assign(static_cast<size_t>(state->resampledCapacity) * static_cast<size_t>(channels), 0.0f);
    }
    return {};
}

void Meter::measureChunk()
{
    auto& s = *state;
    const int n = s.count;
    const int channels = s.channels;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float x = s.staged[static_cast<size_t>(i * channels + c)];
            s.sumSquares += static_cast<double>(x) * x;
        }
    if (s.error.isEmpty()
        && ebur128_add_frames_float(s.loudness.get(), s.staged.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS)
        s.error = "the loudness meter refused the audio";
    for (int from = 0; from < n; from += resamplerChunk)
        s.resample(s.staged.data() + static_cast<size_t>(from * channels), std::min(resamplerChunk, n - from));
    s.count = 0;
}

void Meter::add(const float* const* channelData, int n)
{
    if (state == nullptr || state->loudness == nullptr)
        return;
    auto& s = *state;
    for (int done = 0; done < n;)
    {
        const int take = std::min(n - done, chunk - s.count);
        for (int c = 0; c < s.channels; ++c)
        {
            const float* from = channelData[c] + done;
            float* to = s.staged.data() + static_cast<size_t>(s.count * s.channels + c);
            for (int i = 0; i < take; ++i)
                to[static_cast<size_t>(i * s.channels)] = from[i];
        }
        s.count += take;
        s.frames += take;
        done += take;
        if (s.count == chunk)
            measureChunk();
    }
}

juce::String Meter::finish(Figures& out)
{
    out = {};
    if (state == nullptr || state->loudness == nullptr)
        return "nothing measured";
    auto& s = *state;
    if (s.count > 0)
        measureChunk();
    s.resample(nullptr, 0);
    if (s.error.isNotEmpty())
        return s.error;

    const double seconds = static_cast<double>(s.frames) / s.sampleRate;
    double value = 0.0;
    if (seconds < 0.4)
        out.integratedMissing = "shorter than one 400 ms gating block";
    else if (ebur128_loudness_global(s.loudness.get(), &value) != EBUR128_SUCCESS || !std::isfinite(value))
        out.integratedMissing = "silent: no block above the -70 LUFS gate";
    else
        out.integratedLufs = value;

    if (seconds < 3.0)
        out.rangeMissing = "shorter than one 3 s short-term window";
    else if (ebur128_loudness_range(s.loudness.get(), &value) == EBUR128_SUCCESS && std::isfinite(value))
        out.loudnessRange = value;
    else
        out.rangeMissing = "silent";

    double samplePeak = 0.0;
    for (int c = 0; c < s.channels; ++c)
    {
        double p = 0.0;
        if (ebur128_sample_peak(s.loudness.get(), static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            samplePeak = std::max(samplePeak, p);
    }
    out.samplePeakDb = decibels(samplePeak);
    const double truePeak = s.sampleRate >= truePeakRate ? samplePeak
        : s.truePeakFailed                                ? std::numeric_limits<double>::quiet_NaN()
                                                          : static_cast<double>(s.truePeak);
    // Never below the samples themselves (the resampler's ripple could dip under them).
    out.truePeakDb = decibels(std::max(truePeak, samplePeak));
    const double rms = s.frames > 0
        ? std::sqrt(s.sumSquares / (static_cast<double>(s.frames) * s.channels))
        : 0.0;
    if (samplePeak > 0.0 && rms > 0.0)
        out.crestDb = decibels(samplePeak) - decibels(rms);
    return {};
}

juce::String measure(const juce::AudioBuffer<float>& audio, double sampleRate, Figures& out)
{
    out = {};
    Meter meter;
    if (const auto error = meter.start(audio.getNumChannels(), sampleRate); error.isNotEmpty())
        return error;
    meter.add(audio.getArrayOfReadPointers(), audio.getNumSamples());
    return meter.finish(out);
}
} // namespace Loudness
