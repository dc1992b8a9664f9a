#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // e + 7 entries would do one sample at a time; a run writes up to maxRun
    // samples ahead of its reads.
    delayLength = window + 7 + maxRun;
    gainLength = window + 1;
    delayL.assign(static_cast<size_t>(delayLength), 0.0f);
    delayR.assign(static_cast<size_t>(delayLength), 0.0f);
    needGain.assign(static_cast<size_t>(window + maxRun), 1.0f);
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

namespace
{
// Smallest of p[0..len-1]; the vector path ends with an overlapping load,
// which a minimum does not mind.
template <typename P>
ZUK_ALWAYS_INLINE float windowMin(const float* p, int len)
{
    if (len < 8)
    {
        float m = p[0];
        for (int k = 1; k < len; ++k)
            m = p[k] < m ? p[k] : m;
        return m;
    }
    auto lo = P::load(p);
    int k = 8;
    for (; k + 8 <= len; k += 8)
        lo = P::min(lo, P::load(p + k));
    lo = P::min(lo, P::load(p + len - 8));
    return P::minAll(lo);
}
} // namespace

void TruePeakLimiter::process(float* left, float* right, int n)
{
    if (runsWide)
        runWide(left, right, n);
    else
        run<Split>(left, right, n);
}

#if ZUK_WIDE_PATH
void TruePeakLimiter::runWide(float* left, float* right, int n) { run<Wide>(left, right, n); }
#else
void TruePeakLimiter::runWide(float* left, float* right, int n) { run<Split>(left, right, n); }
#endif

template <typename P>
ZUK_ALWAYS_INLINE void TruePeakLimiter::run(float* left, float* right, int n)
{
    float* const need = needGain.data();
    float* const avg = avgRing.data();
    float* const dl = delayL.data();
    float* const dr = delayR.data();
    const int e = window;
    const float thr = threshold;
    const float ceil = ceiling;
    const float rel = releaseCoef;
    float g = limGain;
    double sum = avgSum;
    int di = delayIndex; // where the next input goes
    int gi = gainIndex;
    const int delay = e + 6;

    for (int done = 0; done < n; done += maxRun)
    {
        const int count = n - done < maxRun ? n - done : maxRun;
        float* const l = left + done;
        float* const r = right + done;

        // The gain each sample's true peak needs does not depend on the gain
        // applied, so the whole run is measured first.
        int ri = di - delay < 0 ? di - delay + delayLength : di - delay;
        for (int i = 0; i < count; ++i)
        {
            dl[di] = l[i];
            dr[di] = r[i];
            di = di + 1 == delayLength ? 0 : di + 1;
            const float tp = interpolator.push<P>(l[i], r[i]);
            need[e + i] = tp > thr ? thr / tp : 1.0f;
        }

        for (int i = 0; i < count; ++i)
        {
            // Held: the smallest need over this sample and the e before it.
            const float held = windowMin<P>(need + i, e + 1);
            const float m = held < 1.0f ? held : 1.0f;
            sum += static_cast<double>(m) - static_cast<double>(avg[gi]);
            avg[gi] = m;
            gi = gi + 1 == gainLength ? 0 : gi + 1;

            g = (1.0f - g) * rel + g;
            const float boxed = static_cast<float>(sum * avgScale);
            g = boxed < g ? boxed : g;

            // The last word on safety: nothing above the ceiling, and nothing
            // non-finite, leaves the chain.
            const float yl = g * dl[ri];
            const float yr = g * dr[ri];
            ri = ri + 1 == delayLength ? 0 : ri + 1;
            l[i] = yl > -ceil ? (yl < ceil ? yl : ceil) : (yl <= -ceil ? -ceil : 0.0f);
            r[i] = yr > -ceil ? (yr < ceil ? yr : ceil) : (yr <= -ceil ? -ceil : 0.0f);
        }

        std::memmove(need, need + count, sizeof(float) * static_cast<size_t>(e));
    }
    limGain = g;
    avgSum = sum;
    delayIndex = di;
    gainIndex = gi;
}
