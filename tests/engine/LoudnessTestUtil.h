#pragma once

// Small signal helpers for the loudness and sub generator tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace loudtest
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine(int n, double freq, double rate, double amp, double phase = 0.0)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amp * std::sin(2.0 * pi * freq * i / rate + phase));
    return v;
}

// Deterministic uniform noise in [-amp, amp].
inline std::vector<float> noise(int n, double amp, uint32_t seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t s = seed;
    for (auto& x : v)
    {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(amp * ((s >> 8) * (2.0 / 16777216.0) - 1.0));
    }
    return v;
}

// Magnitude of the component at freq over samples [start, start + len), as
// an amplitude (a sine of amplitude A reads A when len holds whole periods).
inline double toneAmplitude(const std::vector<float>& x, int start, int len, double freq, double rate)
{
    double c = 0.0, s = 0.0;
    for (int i = 0; i < len; ++i)
    {
        const double w = 2.0 * pi * freq * i / rate;
        c += x[static_cast<size_t>(start + i)] * std::cos(w);
        s += x[static_cast<size_t>(start + i)] * std::sin(w);
    }
    return 2.0 * std::sqrt(c * c + s * s) / len;
}

inline double mean(const std::vector<float>& x, int start, int len)
{
    double m = 0.0;
    for (int i = 0; i < len; ++i)
        m += x[static_cast<size_t>(start + i)];
    return m / len;
}

inline double dB(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// Linear-phase windowed-sinc low-pass (97 taps), cutoff as a fraction of
// the rate; output aligned with the input (the filter's delay removed).
inline std::vector<float> lowpass(const std::vector<float>& x, double cutoff)
{
    constexpr int half = 48;
    double h[2 * half + 1];
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
    {
        const double sinc = k == 0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * k) / (pi * k);
        const double w = 0.42 + 0.5 * std::cos(pi * k / half) + 0.08 * std::cos(2.0 * pi * k / half);
        h[k + half] = sinc * w;
        sum += h[k + half];
    }
    const int n = static_cast<int>(x.size());
    std::vector<float> y(x.size());
    for (int i = 0; i < n; ++i)
    {
        double a = 0.0;
        for (int k = -half; k <= half; ++k)
            if (i + k >= 0 && i + k < n)
                a += h[k + half] * x[static_cast<size_t>(i + k)];
        y[static_cast<size_t>(i)] = static_cast<float>(a / sum);
    }
    return y;
}

// True peak by band-limited interpolation, 32 points per sample with a
// 64-tap-per-side Blackman-Harris windowed sinc: much finer than the
// limiter's own 4 points from 12 taps. Considers samples from start on.
inline double truePeak(const std::vector<float>& x, int start)
{
    constexpr int half = 64;
    constexpr int phases = 32;
    static std::vector<double> table = [] {
        std::vector<double> t(static_cast<size_t>(phases * 2 * half));
        for (int p = 0; p < phases; ++p)
            for (int k = 0; k < 2 * half; ++k)
            {
                // Interpolates at position i + p/phases from x[i - half + 1 + k].
                const double d = (k - half + 1) - static_cast<double>(p) / phases;
                const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(pi * d) / (pi * d);
                const double u = (d + half) / (2.0 * half); // 0..1 across the window
                const double w = 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u)
                                 - 0.01168 * std::cos(6 * pi * u);
                t[static_cast<size_t>(p * 2 * half + k)] = sinc * w;
            }
        return t;
    }();
    double peak = 0.0;
    const int n = static_cast<int>(x.size());
    for (int i = std::max(start, half); i + half < n; ++i)
        for (int p = 0; p < phases; ++p)
        {
            double acc = 0.0;
            const double* c = &table[static_cast<size_t>(p * 2 * half)];
            for (int k = 0; k < 2 * half; ++k)
                acc += c[k] * x[static_cast<size_t>(i - half + 1 + k)];
            peak = std::max(peak, std::fabs(acc));
        }
    return peak;
}
} // namespace loudtest
