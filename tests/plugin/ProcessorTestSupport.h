#pragma once
// Helpers for the processor tests: a deterministic drum stream, a
// host-like block driver and the latency the engine must report.

#include "TestSignals.h"
#include "ZUKProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace processortest
{
// Kick, snare and hats at 120 bpm, peaks around -3 dBFS, for any rate.
struct Drums
{
    double rate;
    int64_t t = 0;
    testsig::Noise noise { 7 };

    explicit Drums(double sampleRate) : rate(sampleRate) {}

    void fill(juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i, ++t)
        {
            const double s = static_cast<double>(t) / rate;
            const double tk = std::fmod(s, 0.5), ts = std::fmod(s + 0.25, 1.0), th = std::fmod(s, 0.125);
            const double n = noise.unit() * 2.0 - 1.0;
            const double kick = 0.6 * std::exp(-tk / 0.18)
                * std::sin(2.0 * 3.14159265358979 * (50.0 * tk + 1.6 * (1.0 - std::exp(-tk / 0.02))));
            const double snare =
                0.35 * std::exp(-ts / 0.09) * (0.6 * n + 0.4 * std::sin(6.28318530717959 * 190.0 * ts));
            const double hat = 0.08 * std::exp(-th / 0.015) * n;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, i, static_cast<float>(kick + snare + (c == 0 ? 0.7 : 1.0) * hat));
        }
    }
};

// The engine's latency for a rate: 12 ms lookahead + 2 ms limiter window +
// 70 samples of fixed stage delays.
inline int expectedLatency(double rate)
{
    const int p = std::max(1, static_cast<int>(std::lround(0.012 * rate)));
    const int e = std::max(1, static_cast<int>(std::lround(0.002 * rate)));
    return p + e + 70;
}

inline void setParameter(ZUKProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Every stage of the chain switched on through the parameters: Kick mode
// with its five macros up (sub, drive, compressors), clipping, a dry share,
// all EQ sections. The output gain stays at unity: its glide over the
// first block would make the output depend on the host's block size.
inline void engageEveryStage(ZUKProcessor& p)
{
    setParameter(p, "mode", 0.0f);
    for (const char* id : { "k1", "k2", "k3", "k4", "k5" })
        setParameter(p, id, 1.0f);
    setParameter(p, "kMix", 0.8f);
    setParameter(p, "clip", 1.0f);
    setParameter(p, "clipType", 2.0f);
    setParameter(p, "eqHp", 40.0f);
    setParameter(p, "eqHpSlope", 2.0f);
    setParameter(p, "eqLp", 15000.0f);
    setParameter(p, "eq1g", 6.0f);
    setParameter(p, "eq2g", -6.0f);
    setParameter(p, "eq3g", 9.0f);
}

inline bool allFinite(const juce::AudioBuffer<float>& b, int channels, int numSamples)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite(b.getSample(c, i)))
                return false;
    return true;
}
} // namespace processortest
