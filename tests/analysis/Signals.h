#pragma once
// Synthetic drum material for the analysis tests. Deterministic: the noise
// comes from a fixed-seed generator of our own.
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace signals
{
constexpr double twoPi = 6.283185307179586476925286766559;

class Noise
{
public:
    explicit Noise(uint32_t seed) : state(seed ? seed : 1u) {}
    // Uniform in [-1, 1).
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 2147483648.0 - 1.0);
    }

private:
    uint32_t state;
};

inline int samples(double sampleRate, double seconds) { return (int) std::lround(sampleRate * seconds); }

// A sine burst of the given frequency, amplitude and decay time constant.
inline std::vector<float> toneBurst(double sampleRate, double hz, double seconds, double amplitude, double tau)
{
    std::vector<float> x((size_t) samples(sampleRate, seconds));
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = k / sampleRate;
        x[k] = (float) (amplitude * std::exp(-t / tau) * std::sin(twoPi * hz * t));
    }
    return x;
}

// A kick whose pitch falls from startHz to endHz: f(t) = end + (start - end) e^(-t / glideTau).
inline double sweepHz(double t, double startHz, double endHz, double glideTau)
{
    return endHz + (startHz - endHz) * std::exp(-t / glideTau);
}

inline std::vector<float> sweepKick(double sampleRate, double startHz, double endHz, double glideTau,
                                    double seconds, double amplitude, double tau)
{
    std::vector<float> x((size_t) samples(sampleRate, seconds));
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = k / sampleRate;
        const double phase = twoPi * (endHz * t + (startHz - endHz) * glideTau * (1.0 - std::exp(-t / glideTau)));
        x[k] = (float) (amplitude * std::exp(-t / tau) * std::sin(phase));
    }
    return x;
}

// A snare: decaying body tone, decaying noise, optional long ring tone.
inline std::vector<float> snareHit(double sampleRate, double bodyHz, double ringHz, double ringAmplitude,
                                   double bodyAmplitude, uint32_t seed, double seconds = 0.3)
{
    Noise noise(seed);
    std::vector<float> x((size_t) samples(sampleRate, seconds));
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = k / sampleRate;
        double v = 0.3 * std::exp(-t / 0.05) * noise.next();
        v += bodyAmplitude * std::exp(-t / 0.04) * std::sin(twoPi * bodyHz * t);
        if (ringAmplitude > 0.0)
            v += ringAmplitude * std::exp(-t / 0.3) * std::sin(twoPi * ringHz * t);
        x[k] = (float) v;
    }
    return x;
}

// Places hits into silence: each hit starts at its time in seconds.
inline std::vector<float> arrange(double sampleRate, double totalSeconds,
                                  const std::vector<std::pair<double, std::vector<float>>>& hits)
{
    std::vector<float> out((size_t) samples(sampleRate, totalSeconds), 0.0f);
    for (const auto& [time, hit] : hits)
    {
        const size_t at = (size_t) samples(sampleRate, time);
        for (size_t k = 0; k < hit.size() && at + k < out.size(); ++k)
            out[at + k] += hit[k];
    }
    return out;
}
} // namespace signals
