/*
 * Measures the inter-sample peak of a stereo signal and holds it for a level display. The
 * constructor builds three interpolation filters; process slides both channels through a 32-sample
 * window and gathers the larger reading into 100 ms steps; peakDb turns the largest held step into
 * decibels. prepare has to follow a rate change, since steps are counted in samples.
 */
#include "TruePeakMeter.h"
#include <algorithm>
#include <cmath>

namespace
{
// The zeroth-order modified Bessel function, for the Kaiser window.
double besselI0(double x)
{
    // Each term is the last one times (x / 2k) squared, so no factorial is formed; x stays at or
    // below 8 here.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

TruePeakMeter::TruePeakMeter()
{
    // Point p/4 of the interval from sample 0 to sample 1 of a window that
    // holds samples -15 .. 16: a sinc cut at the rate's half, Kaiser beta 8,
    // scaled to unity gain at DC.
    const double pi = std::acos(-1.0);
    constexpr double beta = 8.0;
    constexpr int half = taps / 2;
    for (int p = 1; p <= 3; ++p)
    {
        double t[taps], sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            // Tap 15 sits on sample 0 and tap 31 on sample 16: for p = 1 they lie 0.25 and -15.75
            // away, inside the window's 16.5.
            const double d = p / 4.0 - (k - half + 1); // distance from the sample
            const double sinc = d == 0.0 ? 1.0 : std::sin(pi * d) / (pi * d);
            const double r = d / (half + 0.5);
            const double window = std::abs(r) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
            t[k] = sinc * window;
            sum += t[k];
        }
        for (int k = 0; k < taps; ++k)
            points[static_cast<size_t>(p - 1)][static_cast<size_t>(k)] = static_cast<float>(t[k] / sum);
    }
}

void TruePeakMeter::prepare(double sampleRate) noexcept
{
    // At least 1: stepFill is compared after its increment and would never equal 0.
    stepLength = std::max(1, static_cast<int>(sampleRate * 0.1));
    reset();
}

void TruePeakMeter::reset() noexcept
{
    for (auto& h : history)
        h.fill(0.0f);
    pos = 0;
    stepPeaks.fill(0.0f);
    step = 0;
    stepPeak = 0.0f;
    stepFill = 0;
}

float TruePeakMeter::readInterval(const float* w) const noexcept
{
    float peak = std::abs(w[taps / 2 - 1]);
    for (const auto& point : points)
    {
        float v = 0.0f;
        for (int k = 0; k < taps; ++k)
            v += point[static_cast<size_t>(k)] * w[k];
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

void TruePeakMeter::process(const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        pos = (pos + 1) % taps;
        history[0][static_cast<size_t>(pos)] = history[0][static_cast<size_t>(pos + taps)] = left[i];
        history[1][static_cast<size_t>(pos)] = history[1][static_cast<size_t>(pos + taps)] = right[i];
        for (const auto& h : history)
        {
            // The window ends on the second copy of the newest sample, so the interval read starts
            // 16 samples back.
            const float v = readInterval(h.data() + pos + 1);
            if (v > stepPeak) // NaN never enters
                stepPeak = v;
        }
        if (++stepFill == stepLength)
        {
            stepPeaks[static_cast<size_t>(step)] = stepPeak;
            step = (step + 1) % steps;
            stepPeak = 0.0f;
            stepFill = 0;
        }
    }
}

float TruePeakMeter::peakDb() const noexcept
{
    // The unfinished step counts too, so a new peak shows at once and holds for 3.0 to 3.1 s.
    float peak = stepPeak;
    for (const float p : stepPeaks)
        peak = std::max(peak, p);
    return peak <= 1.0e-6f ? -120.0f : std::min(20.0f * std::log10(peak), 60.0f);
}
