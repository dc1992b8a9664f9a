#pragma once

// Measurements for the loudness and sub generator tests.

#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace loudtest
{
using testsig::noise;
using testsig::pi;
using testsig::sine;
using testsig::toneAmplitude;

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

// Zeroth-order modified Bessel function, for Kaiser windows.
inline double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Kaiser-windowed sinc at offset d (in samples of the rate the sinc is cut
// for), window half-length `half`.
inline double kaiserSinc(double d, double half, double beta)
{
    if (std::fabs(d) >= half)
        return 0.0;
    const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(pi * d) / (pi * d);
    const double r = d / half;
    return sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
}

// True peak by band-limited interpolation to 16 points per sample, in two
// steps: to twice the rate with a 320-tap Kaiser-windowed sinc (flat within
// 0.01 dB up to 0.49 x the rate, images 70 dB down), then from there to 16x
// with a 16-tap one. Independent of the limiter's own detector and far finer
// than a BS.1770 meter near Nyquist. Samples outside the signal count as 0;
// peaks between samples `start` and `end` (default: the last) are
// considered. A signal cut off while loud rings past its last sample: keep
// `end` some 200 samples before such a cut.
inline double truePeak(const std::vector<float>& x, int start, int end = -1)
{
    constexpr int half1 = 160; // taps per side of the half-sample filter
    constexpr int half2 = 8;   // taps per side of the second step
    constexpr int sub = 8;     // points per interval of the doubled signal
    static const std::vector<double> c1 = []
    {
        std::vector<double> c(2 * half1);
        double sum = 0.0;
        for (int k = 0; k < 2 * half1; ++k)
            sum += c[static_cast<size_t>(k)] = kaiserSinc(half1 - 0.5 - k, half1, 7.0);
        for (double& v : c)
            v /= sum;
        return c;
    }();
    static const std::vector<double> c2 = []
    {
        std::vector<double> c(static_cast<size_t>(sub * 2 * half2));
        for (int j = 0; j < sub; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 2 * half2; ++k)
                sum += c[static_cast<size_t>(j * 2 * half2 + k)] =
                    kaiserSinc(double(j) / sub - (k - half2 + 1), half2, 10.0);
            for (int k = 0; k < 2 * half2; ++k)
                c[static_cast<size_t>(j * 2 * half2 + k)] /= sum;
        }
        return c;
    }();

    const int n = static_cast<int>(x.size());
    const int pad = half1 + half2;
    // The signal at twice the rate, zero-padded: z[2 (i + pad)] = x[i].
    std::vector<double> xp(static_cast<size_t>(n + 2 * pad), 0.0);
    for (int i = 0; i < n; ++i)
        xp[static_cast<size_t>(i + pad)] = x[static_cast<size_t>(i)];
    std::vector<double> z(2 * xp.size(), 0.0);
    for (size_t i = 0; i < xp.size(); ++i)
    {
        z[2 * i] = xp[i];
        if (i + 1 < static_cast<size_t>(half1) || i + half1 >= xp.size())
            continue;
        double acc = 0.0; // at i + 0.5 from xp[i - half1 + 1 .. i + half1]
        const double* w = &xp[i + 1 - half1];
        for (int k = 0; k < 2 * half1; ++k)
            acc += c1[static_cast<size_t>(k)] * w[k];
        z[2 * i + 1] = acc;
    }
    double peak = 0.0;
    const int from = 2 * (std::max(start, 0) + pad);
    const int to = 2 * ((end < 0 ? n : std::min(end, n)) + pad);
    for (int m = from; m < to; ++m)
        for (int j = 0; j < sub; ++j)
        {
            double acc = 0.0; // at m + j / sub from z[m - half2 + 1 .. m + half2]
            const double* c = &c2[static_cast<size_t>(j * 2 * half2)];
            const double* w = &z[static_cast<size_t>(m - half2 + 1)];
            for (int k = 0; k < 2 * half2; ++k)
                acc += c[k] * w[k];
            peak = std::max(peak, std::fabs(acc));
        }
    return peak;
}

// True peak the way a BS.1770-4 meter reads it: four points per sample
// below 96 kHz, two below 192 kHz, the samples themselves above, each from
// 12 taps of a windowed sinc (48 at four points). Samples outside the
// signal count as 0.
inline double truePeakBs1770(const std::vector<float>& x, double rate, int end = -1)
{
    constexpr int taps = 12;
    const int factor = rate < 96000.0 ? 4 : (rate < 192000.0 ? 2 : 1);
    std::vector<double> c(static_cast<size_t>(factor * taps));
    for (int p = 0; p < factor; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
            sum += c[static_cast<size_t>(p * taps + k)] =
                kaiserSinc(double(p) / factor - (k - taps / 2 + 1), taps / 2, 5.0);
        for (int k = 0; k < taps; ++k)
            c[static_cast<size_t>(p * taps + k)] /= sum;
    }
    const int n = static_cast<int>(x.size());
    double peak = 0.0;
    for (int i = -1; i < (end < 0 ? n : std::min(end, n)); ++i)
        for (int p = 0; p < factor; ++p)
        {
            double acc = 0.0; // at i + p / factor
            for (int k = 0; k < taps; ++k)
            {
                const int at = i + k - taps / 2 + 1;
                if (at >= 0 && at < n)
                    acc += c[static_cast<size_t>(p * taps + k)] * x[static_cast<size_t>(at)];
            }
            peak = std::max(peak, std::fabs(acc));
        }
    return peak;
}
} // namespace loudtest
