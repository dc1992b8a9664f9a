#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

namespace
{
// Consecutive samples of one channel side by side: the interpolator and the
// output stage run across time, one vector per `lanes` samples.
typedef float f4 __attribute__((vector_size(16)));
typedef float f8 __attribute__((vector_size(32)));
typedef float f16 __attribute__((vector_size(64)));
typedef int i4 __attribute__((vector_size(16)));
typedef int i8 __attribute__((vector_size(32)));
typedef int i16 __attribute__((vector_size(64)));

template <int lanes>
struct TimeLanes;
template <>
struct TimeLanes<4>
{
    using V = f4;
    using I = i4;
};
template <>
struct TimeLanes<8>
{
    using V = f8;
    using I = i8;
};
template <>
struct TimeLanes<16>
{
    using V = f16;
    using I = i16;
};

template <typename V>
ZUK_ALWAYS_INLINE V load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
ZUK_ALWAYS_INLINE void store(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
ZUK_ALWAYS_INLINE V splat(float x)
{
    V v;
    for (int i = 0; i < int(sizeof(V) / sizeof(float)); ++i)
        v[i] = x;
    return v;
}

template <typename V, typename I>
ZUK_ALWAYS_INLINE V absolute(V v)
{
    I bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// |phase p| for the samples at x[0..lanes-1], each from its own 12 inputs
// back. The sums keep the per-sample interpolator's grouping (taps k, k+3,
// k+6, k+9 in three chains, then added), so every value is the same.
template <typename V, typename I>
ZUK_ALWAYS_INLINE V phaseMagnitude(const float* x, const float* c)
{
    V a0 = c[0] * load<V>(x);
    V a1 = c[1] * load<V>(x - 1);
    V a2 = c[2] * load<V>(x - 2);
    for (int k = 3; k < TruePeakInterpolator::numTaps; k += 3)
    {
        a0 += c[k] * load<V>(x - k);
        a1 += c[k + 1] * load<V>(x - k - 1);
        a2 += c[k + 2] * load<V>(x - k - 2);
    }
    return absolute<V, I>((a0 + a1) + a2);
}

template <typename V>
ZUK_ALWAYS_INLINE V larger(V a, V b)
{
    return a > b ? a : b;
}

template <typename V>
ZUK_ALWAYS_INLINE V clampToCeiling(V y, V ceil, V zero)
{
    // NaN fails every comparison and becomes 0.
    return y > -ceil ? (y < ceil ? y : ceil) : (y <= -ceil ? -ceil : zero);
}

// suf[j] = the smallest of blk[j..len-1], for a block padded with +inf past
// its end: minima over windows doubling in length, which, unlike one pass
// from the end, are not a chain of len dependent steps.
template <typename V>
ZUK_ALWAYS_INLINE void suffixMinima(const float* blk, float* scratch, float* suf, int len)
{
    constexpr int lanes = int(sizeof(V) / sizeof(float));
    int passes = 0;
    while ((1 << passes) < len)
        ++passes;
    const float* src = blk;
    for (int k = 0; k < passes; ++k)
    {
        // The last pass lands in suf.
        float* const dst = (passes - 1 - k) % 2 == 0 ? suf : scratch;
        const int shift = 1 << k;
        for (int j = 0; j < len; j += lanes)
        {
            const V a = load<V>(src + j), b = load<V>(src + j + shift);
            store(dst + j, a < b ? a : b);
        }
        src = dst;
    }
    if (passes == 0)
        suf[0] = blk[0];
}

// Hides a value from the optimiser, which would otherwise branch on the held
// gain being exactly 1 (a constant in double), a branch that mispredicts
// whenever the limiter starts or stops acting.
ZUK_ALWAYS_INLINE void keepBranchFree(float& v)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__("" : "+x"(v));
#else
    (void)v;
#endif
}

ZUK_ALWAYS_INLINE float clampToCeiling(float y, float ceil)
{
    return y > -ceil ? (y < ceil ? y : ceil) : (y <= -ceil ? -ceil : 0.0f);
}
} // namespace

TruePeakLimiter::TruePeakLimiter()
{
    const TruePeakInterpolator interpolator;
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < TruePeakInterpolator::numTaps; ++k)
            taps[p][k] = interpolator.coefficient(p, k);
}

void TruePeakLimiter::prepare(double rate)
{
    sampleRate = rate;
    window = std::max(1, static_cast<int>(std::lround(0.002 * rate)));
    gainLength = window + 1;
    history = std::max(window + 6, TruePeakInterpolator::numTaps - 1);
    // Sliding back costs `history` copies; doing it at most every 512
    // samples keeps that small at any rate. The last vector of a run may
    // read up to 15 samples past its end.
    capacity = history + std::max(512, history);
    inL.assign(static_cast<size_t>(capacity + 16), 0.0f);
    inR.assign(static_cast<size_t>(capacity + 16), 0.0f);
    writePos = history;
    // +inf past the block: the suffix passes read up to a block beyond it.
    const size_t padded = static_cast<size_t>(2 * gainLength + 32);
    const float inf = std::numeric_limits<float>::infinity();
    blockNeed.assign(padded, inf);
    std::fill_n(blockNeed.begin(), gainLength, 1.0f);
    suffixMin.assign(padded, inf);
    std::fill_n(suffixMin.begin(), gainLength, 1.0f);
    suffixScratch.assign(padded, inf);
    prefixMin = 1.0f;
    avgRing.assign(static_cast<size_t>(gainLength), 1.0f);
    avgSum = gainLength;
    avgScale = 1.0 / gainLength;
    limGain = 1.0f;
    gainIndex = 0;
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

void TruePeakLimiter::process(float* left, float* right, int n)
{
    if (loudness::runsWidest)
        run512(left, right, n);
    else if (runsWide)
        runWide(left, right, n);
    else
        runNarrow(left, right, n);
}

void TruePeakLimiter::runNarrow(float* left, float* right, int n) { run<4>(left, right, n); }

// The wider builds fuse the interpolator's multiply-adds and the release
// step.
#if ZUK_WIDE_PATH
void TruePeakLimiter::runWide(float* left, float* right, int n) { run<8>(left, right, n); }
void TruePeakLimiter::run512(float* left, float* right, int n) { run<16>(left, right, n); }
#else
void TruePeakLimiter::runWide(float* left, float* right, int n) { run<4>(left, right, n); }
void TruePeakLimiter::run512(float* left, float* right, int n) { run<4>(left, right, n); }
#endif

void TruePeakLimiter::slide()
{
    const size_t from = static_cast<size_t>(writePos - history);
    const size_t bytes = sizeof(float) * static_cast<size_t>(history);
    std::memmove(inL.data(), inL.data() + from, bytes);
    std::memmove(inR.data(), inR.data() + from, bytes);
    writePos = history;
}

template <int lanes>
ZUK_ALWAYS_INLINE void TruePeakLimiter::run(float* left, float* right, int n)
{
    using V = typename TimeLanes<lanes>::V;
    using I = typename TimeLanes<lanes>::I;
    static_assert(maxRun % lanes == 0, "a full run is whole vectors");

    // Room for a last vector past the run's end.
    alignas(64) float need[maxRun + 16];
    alignas(64) float gain[maxRun];

    const int e = window;
    const int len = gainLength;
    const int delay = e + 6;
    const float thr = threshold;
    const float ceil = ceiling;
    const float rel = releaseCoef;
    const double scale = avgScale;
    float* const blk = blockNeed.data();
    float* const suf = suffixMin.data();
    float* const avg = avgRing.data();
    float pre = prefixMin;
    float g = limGain;
    double sum = avgSum;
    int b = gainIndex;

    for (int done = 0; done < n; done += maxRun)
    {
        const int count = n - done < maxRun ? n - done : maxRun;
        float* const l = left + done;
        float* const r = right + done;
        if (writePos + count > capacity)
            slide();
        float* const xl = inL.data() + writePos;
        float* const xr = inR.data() + writePos;
        std::memcpy(xl, l, sizeof(float) * static_cast<size_t>(count));
        std::memcpy(xr, r, sizeof(float) * static_cast<size_t>(count));
        writePos += count;

        // The gain each sample's true peak needs does not depend on the gain
        // applied, so the whole run is measured first. The largest of the
        // eight values is taken in the per-sample interpolator's order (left
        // against right per phase, then phases 0-1, 2-3), which decides
        // alike for NaN.
        // One phase at a time over the run: its twelve coefficients then
        // stay in registers instead of all 48 competing for them.
        alignas(64) float phaseMax[4][maxRun + 16];
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < count; i += lanes)
                store(phaseMax[p] + i, larger(phaseMagnitude<V, I>(xl + i, taps[p]), phaseMagnitude<V, I>(xr + i, taps[p])));
        const V thrV = splat<V>(thr);
        const V oneV = splat<V>(1.0f);
        for (int i = 0; i < count; i += lanes)
        {
            const V tp = larger(larger(load<V>(phaseMax[0] + i), load<V>(phaseMax[1] + i)),
                                larger(load<V>(phaseMax[2] + i), load<V>(phaseMax[3] + i)));
            store(need + i, tp > thrV ? thrV / tp : oneV);
        }

        for (int i = 0; i < count; ++i)
        {
            // Held: the smallest need over this sample and the e before it.
            // Needs are never NaN, so the order of the minima does not
            // matter.
            const float nd = need[i];
            blk[b] = nd;
            pre = b == 0 ? nd : std::min(nd, pre);
            float m = std::min(std::min(suf[b + 1], pre), 1.0f);
            keepBranchFree(m);
            sum += static_cast<double>(m) - static_cast<double>(avg[b]);
            avg[b] = m;
            if (++b == len)
            {
                suffixMinima<V>(blk, suffixScratch.data(), suf, len);
                b = 0;
            }

            g = (1.0f - g) * rel + g;
            const float boxed = static_cast<float>(sum * scale);
            g = boxed < g ? boxed : g;
            gain[i] = g;
        }

        // The last word on safety: nothing above the ceiling, and nothing
        // non-finite, leaves the chain.
        const float* const dl = xl - delay;
        const float* const dr = xr - delay;
        const V ceilV = splat<V>(ceil);
        const V zeroV = splat<V>(0.0f);
        int i = 0;
        for (; i + lanes <= count; i += lanes)
        {
            const V gv = load<V>(gain + i);
            store(l + i, clampToCeiling(gv * load<V>(dl + i), ceilV, zeroV));
            store(r + i, clampToCeiling(gv * load<V>(dr + i), ceilV, zeroV));
        }
        for (; i < count; ++i)
        {
            l[i] = clampToCeiling(gain[i] * dl[i], ceil);
            r[i] = clampToCeiling(gain[i] * dr[i], ceil);
        }
    }
    prefixMin = pre;
    limGain = g;
    avgSum = sum;
    gainIndex = b;
}
