#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsig
{
    constexpr double pi = 3.14159265358979323846;

    // Deterministic white noise in -1..1.
    struct Noise
    {
        uint32_t state;
        explicit Noise(uint32_t seed) : state(seed ? seed : 1u) {}
        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
        }
    };

    // Amplitude of the component at freqHz in x[start..end), by projection on
    // sine and cosine (start..end should span whole periods or many of them).
    inline double toneAmplitude(const std::vector<float>& x, size_t start, size_t end, double freqHz, double sampleRate)
    {
        double s = 0.0, c = 0.0;
        const double w = 2.0 * pi * freqHz / sampleRate;
        for (size_t i = start; i < end; ++i)
        {
            s += x[i] * std::sin(w * double(i));
            c += x[i] * std::cos(w * double(i));
        }
        const double n = double(end - start);
        return 2.0 * std::sqrt(s * s + c * c) / n;
    }

    inline std::vector<float> sine(double freqHz, double sampleRate, size_t n, double amplitude = 1.0)
    {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * freqHz * double(i) / sampleRate));
        return v;
    }

    inline double toDb(double g) { return 20.0 * std::log10(g); }
} // namespace testsig
