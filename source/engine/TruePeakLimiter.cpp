#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

using namespace loudness;

TruePeakInterpolator::TruePeakInterpolator()
{
    const double pi = 3.14159265358979323846;
    for (int p = 0; p < 4; ++p)
    {
        double c[numTaps];
        double sum = 0.0;
        for (int k = 0; k < numTaps; ++k)
        {
            const double x = p / 4.0 - 6.0 + k;
            const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double w = std::fabs(x) < 6.0 ? 0.42 + 0.5 * std::cos(pi * x / 6.0) + 0.08 * std::cos(2.0 * pi * x / 6.0) : 0.0;
            c[k] = sinc * w;
            sum += c[k];
        }
        for (int k = 0; k < numTaps; ++k)
            coef[k][p] = coef[k][p + 4] = static_cast<float>(c[k] / sum);
    }
    clear();
}

void TruePeakInterpolator::clear()
{
    for (auto& row : hist)
        for (float& v : row)
            v = 0.0f;
    pos = 0;
}

void TruePeakLimiter::prepare(double rate)
{
    sampleRate = rate;
    window = std::max(1, static_cast<int>(std::lround(0.002 * rate)));
    delayLength = window + 7;
    gainLength = window + 1;
    delayL.assign(static_cast<size_t>(delayLength), 0.0f);
    delayR.assign(static_cast<size_t>(delayLength), 0.0f);
    needGain.assign(static_cast<size_t>((gainLength + 7) / 8 * 8), 1.0f);
    avgRing.assign(static_cast<size_t>(gainLength), 1.0f);
    avgSum = gainLength;
    avgScale = 1.0 / gainLength;
    limGain = 1.0f;
    delayIndex = gainIndex = 0;
    interpolator.clear();
    redesign(-1.0f, 100.0f);
}

void TruePeakLimiter::redesign(float ceilingDb, float releaseMs)
{
    if (!std::isfinite(ceilingDb))
        ceilingDb = -1.0f;
    ceiling = std::pow(10.0f, ceilingDb / 20.0f);
    threshold = 0.995f * ceiling;
    const double ms = std::fmax(1.0, static_cast<double>(releaseMs)); // NaN acts as 1 too
    releaseCoef = static_cast<float>(1.0 - std::exp(-1.0 / (ms * 0.001 * sampleRate)));
}

ZUK_MULTIVERSION void TruePeakLimiter::process(float* left, float* right, int n)
{
    float* const gains = needGain.data();
    float* const avg = avgRing.data();
    float* const dl = delayL.data();
    float* const dr = delayR.data();
    const int vectors = static_cast<int>(needGain.size()) / 8;
    const float thr = threshold;
    const float ceil = ceiling;
    const float rel = releaseCoef;
    float g = limGain;
    double sum = avgSum;
    int di = delayIndex;
    int gi = gainIndex;

    for (int i = 0; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        dl[di] = l;
        dr[di] = r;

        const float tp = interpolator.push(l, r);
        gains[gi] = tp > thr ? thr / tp : 1.0f;

        v8f lo = load8(gains);
        for (int v = 1; v < vectors; ++v)
            lo = min8(lo, load8(gains + 8 * v));
        const v8f lo4 = min8(lo, v8f{ lo[4], lo[5], lo[6], lo[7], lo[0], lo[1], lo[2], lo[3] });
        const float m = std::fmin(std::fmin(lo4[0], lo4[1]), std::fmin(lo4[2], lo4[3])); // padding keeps it <= 1

        sum += static_cast<double>(m) - static_cast<double>(avg[gi]);
        avg[gi] = m;

        di = di + 1 == delayLength ? 0 : di + 1;
        g = (1.0f - g) * rel + g;
        const float boxed = static_cast<float>(sum * avgScale);
        g = boxed < g ? boxed : g;

        // The last word on safety: nothing above the ceiling, and nothing
        // non-finite, leaves the chain.
        const float yl = g * dl[di];
        const float yr = g * dr[di];
        left[i] = yl > -ceil ? (yl < ceil ? yl : ceil) : (yl <= -ceil ? -ceil : 0.0f);
        right[i] = yr > -ceil ? (yr < ceil ? yr : ceil) : (yr <= -ceil ? -ceil : 0.0f);

        gi = gi + 1 == gainLength ? 0 : gi + 1;
    }
    limGain = g;
    avgSum = sum;
    delayIndex = di;
    gainIndex = gi;
}
