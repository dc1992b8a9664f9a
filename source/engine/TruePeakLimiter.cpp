#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

ZUK_VECTOR_KERNELS

using namespace loudness;

namespace
{
constexpr double pi = 3.14159265358979323846;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100 && term > 1e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A sinc (cut at the Nyquist frequency of the rate d is counted in) under a
// Kaiser window of half-length `half`.
double kaiserSinc(double d, double half, double beta)
{
    if (std::fabs(d) >= half)
        return 0.0;
    const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(pi * d) / (pi * d);
    const double r = d / half;
    return sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
}

// Taps kaiserSinc(offset(k)), k = 0..n-1, normalised to unit sum.
template <typename Offset>
void normalisedTaps(double* c, int n, double half, double beta, Offset offset)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += c[k] = kaiserSinc(offset(k), half, beta);
    for (int k = 0; k < n; ++k)
        c[k] /= sum;
}

// The half-sample filter: 2K symmetric taps, tap k (k < K) weighing the two
// samples k + 1/2 on either side of the point. Least squares against unit
// gain up to 0.495 x the rate, weighted 30 times below 0.4 x: within 0.4 %
// there (ordinary material reads true), within 13 % up to 0.49 x, which no
// window of the same length achieves both of.
void designHalfTaps(float* taps, int K)
{
    constexpr int points = 2000;
    constexpr double top = 0.495;
    double gram[TruePeakLimiter::maxHalfLength][TruePeakLimiter::maxHalfLength] = {};
    double rhs[TruePeakLimiter::maxHalfLength] = {};
    double phi[TruePeakLimiter::maxHalfLength];
    for (int i = 0; i < points; ++i)
    {
        const double f = top * (i + 0.5) / points;
        const double w = f < 0.4 ? 30.0 : 1.0;
        for (int k = 0; k < K; ++k)
            phi[k] = 2.0 * std::cos(2.0 * pi * f * (k + 0.5));
        for (int a = 0; a < K; ++a)
        {
            rhs[a] += w * phi[a];
            for (int b = 0; b < K; ++b)
                gram[a][b] += w * phi[a] * phi[b];
        }
    }
    // A touch of ridge keeps the nearly dependent cosines from trading
    // large opposite taps.
    for (int a = 0; a < K; ++a)
        gram[a][a] += 1e-7 * points;
    for (int i = 0; i < K; ++i)
        for (int j = i + 1; j < K; ++j)
        {
            const double m = gram[j][i] / gram[i][i];
            for (int k = i; k < K; ++k)
                gram[j][k] -= m * gram[i][k];
            rhs[j] -= m * rhs[i];
        }
    for (int i = K - 1; i >= 0; --i)
    {
        for (int k = i + 1; k < K; ++k)
            rhs[i] -= gram[i][k] * rhs[k];
        rhs[i] /= gram[i][i];
    }
    // Stored nearest the point first, as the filter reads them: tap k of
    // the run weighs the samples K - 1/2 - k away.
    for (int k = 0; k < K; ++k)
        taps[k] = static_cast<float>(rhs[K - 1 - k]);
}

// The folded form of the quarter points of a windowed sinc of 2N taps
// around an interval: tap k weighs the sample k - N + 1 places from its
// start.
template <int N>
void fold(TruePeakLimiter::Folded<N>& f, double beta)
{
    double quarter[2 * N], centre[2 * N];
    normalisedTaps(quarter, 2 * N, N, beta, [](int k) { return 0.25 - (k - N + 1); });
    normalisedTaps(centre, 2 * N, N, beta, [](int k) { return 0.5 - (k - N + 1); });
    for (int k = 0; k < N; ++k)
    {
        f.even[k] = static_cast<float>(0.5 * (quarter[k] + quarter[2 * N - 1 - k]));
        f.odd[k] = static_cast<float>(0.5 * (quarter[k] - quarter[2 * N - 1 - k]));
        f.centre[k] = static_cast<float>(centre[k]);
    }
}

// Kaiser shapes: the 2x-to-8x step sees nothing above half its band; the
// meter-style interpolator is cut the way BS.1770 meters are (half gain at
// Nyquist, images showing through to about 0.6 x the rate).
constexpr double stepBeta = 6.0;
constexpr double meterBeta = 5.0;

// The larger reading is raised by this share of the difference between the
// exact and the meter-style reading: meters built with longer or shorter
// interpolators than this one part from the truth by about as much again.
constexpr float disagreementShare = 1.0f;

template <typename V>
ZUK_ALWAYS_INLINE V clampToCeiling(V y, V ceil, V zero)
{
    // NaN fails every comparison and becomes 0.
    return y > -ceil ? (y < ceil ? y : ceil) : (y <= -ceil ? -ceil : zero);
}

ZUK_ALWAYS_INLINE float clampToCeiling(float y, float ceil)
{
    return y > -ceil ? (y < ceil ? y : ceil) : (y <= -ceil ? -ceil : 0.0f);
}

// suf[j] = the smallest of blk[j..len-1], for a block padded with +inf past
// its end: minima over windows doubling in length, which, unlike one pass
// from the end, are not a chain of len dependent steps.
template <typename P>
ZUK_ALWAYS_INLINE void suffixMinima(const float* blk, float* scratch, float* suf, int len)
{
    int passes = 0;
    while ((1 << passes) < len)
        ++passes;
    const float* src = blk;
    for (int k = 0; k < passes; ++k)
    {
        // The last pass lands in suf.
        float* const dst = (passes - 1 - k) % 2 == 0 ? suf : scratch;
        const int shift = 1 << k;
        for (int j = 0; j < len; j += P::width)
            P::store(dst + j, P::min(P::load(src + j), P::load(src + j + shift)));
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
    (void) v;
#endif
}

// The exact and the meter-style reading of one channel for the intervals
// starting at x[0..W-1] (mid[i] is half-way between x[i] and x[i + 1]).
template <typename P>
ZUK_ALWAYS_INLINE void readInterval(const float* x, const float* mid, const TruePeakLimiter::Folded<4>& step,
                                    const TruePeakLimiter::Folded<TruePeakLimiter::meterTaps / 2>& meter,
                                    typename P::V& exact, typename P::V& metered)
{
    using V = typename P::V;
    // The doubled signal around the interval: mid[-2], x[-1], mid[-1], x[0],
    // mid[0], x[1], mid[1], x[2], mid[2].
    V z[9];
    for (int u = 0; u < 4; ++u)
    {
        z[2 * u] = P::loadOnce(mid + u - 2);
        z[2 * u + 1] = P::loadOnce(x + u - 1);
    }
    z[8] = P::loadOnce(mid + 2);
    // Quarter points of the two halves of the interval: the first half sits
    // between z[3] and z[4], the second between z[4] and z[5]; each point
    // from the eight doubled samples around it. The 1/4 and 3/4 points use
    // mirrored taps, the 2/4 point symmetric ones: with s and d the sums and
    // differences of mirrored samples, the 2/4 point is the taps against s,
    // and the outer two are E + O and E - O with E, O the even and odd parts
    // of the 1/4 taps against s and d.
    V peak = P::max(P::abs(z[3]), P::abs(z[4]));
    for (int h = 0; h < 2; ++h)
    {
        V e = V {}, o = V {}, mid2 = V {};
        for (int k = 0; k < 4; ++k)
        {
            const V sum = z[h + k] + z[h + 7 - k];
            const V diff = z[h + k] - z[h + 7 - k];
            e += step.even[k] * sum;
            o += step.odd[k] * diff;
            mid2 += step.centre[k] * sum;
        }
        peak = P::max(peak, P::max(P::abs(e + o), P::max(P::abs(e - o), P::abs(mid2))));
    }
    exact = peak;

    // Meter-style quarter points from the 16 samples around the interval,
    // folded the same way.
    constexpr int half = TruePeakLimiter::meterTaps / 2;
    V e = V {}, o = V {}, mid2 = V {};
    for (int k = 0; k < half; ++k)
    {
        const V a = P::loadOnce(x + k - half + 1), b = P::loadOnce(x + half - k);
        const V sum = a + b;
        e += meter.even[k] * sum;
        o += meter.odd[k] * (a - b);
        mid2 += meter.centre[k] * sum;
    }
    metered = P::max(P::max(P::abs(z[3]), P::abs(mid2)), P::max(P::abs(e + o), P::abs(e - o)));
}

// The half-way values that the newest samples complete: mid[t - K] from
// in[t - 2K + 1 .. t], for the `count` newest t; x points at the first
// sample read, m at the first value written. The filter is symmetric, so
// each tap takes the sum of its two samples (adds and multiply-adds then
// run side by side); two chains of taps.
template <typename P>
ZUK_ALWAYS_INLINE void completeHalfway(const float* x, float* m, const float* c1, int K, int count)
{
    using V = typename P::V;
    for (int i = 0; i < count; i += P::width)
    {
        const float* const lo = x + i;
        const float* const hi = x + i + 2 * K - 1;
        V a0 = V {}, a1 = V {};
        int k = 0;
        for (; k + 2 <= K; k += 2)
        {
            a0 += c1[k] * (P::load(lo + k) + P::load(hi - k));
            a1 += c1[k + 1] * (P::load(lo + k + 1) + P::load(hi - k - 1));
        }
        if (k < K)
            a0 += c1[k] * (P::load(lo + k) + P::load(hi - k));
        P::store(m + i, a0 + a1);
    }
}

// The gain each interval needs, from both channels' readings of the
// intervals starting at xl[0..count-1] and xr[0..count-1].
template <typename P>
ZUK_ALWAYS_INLINE void measureNeeds(const float* xl, const float* midl, const float* xr, const float* midr,
                                    const TruePeakLimiter::Folded<4>& step,
                                    const TruePeakLimiter::Folded<TruePeakLimiter::meterTaps / 2>& meter, float thr,
                                    float* need, int count)
{
    using V = typename P::V;
    const V thrV = P::splat(thr);
    const V share = P::splat(disagreementShare);
    for (int i = 0; i < count; i += P::width)
    {
        V exactL, meterL, exactR, meterR;
        readInterval<P>(xl + i, midl + i, step, meter, exactL, meterL);
        readInterval<P>(xr + i, midr + i, step, meter, exactR, meterR);
        const V exact = P::max(exactL, exactR);
        const V metered = P::max(meterL, meterR);
        const V apart = P::abs(exact - metered);
        const V tp = P::max(exact, metered) + share * apart;
        // thr / max(tp, thr): 1 up to the threshold, never a division by
        // zero, and a NaN reading needs nothing.
        P::store(need + i, thrV / P::max(tp, thrV));
    }
}

// The gain's buffers and running state over one call of run, in locals:
// the stores to the buffers could otherwise alias it.
struct GainRun
{
    float* blk;     // blockNeed
    float* suf;     // suffixMin
    float* scratch; // suffixScratch
    float* avg;     // avgRing
    int len;        // gainLength
    float keep;     // keepCoef
    double scale;   // avgScale
    float pre;      // prefixMin
    float u;        // reduction
    double sum;     // avgSum
    int b;          // gainIndex
};

// The gain of each sample from the needs: held over the window, boxed and
// released.
template <typename P>
ZUK_ALWAYS_INLINE void holdAndRelease(const float* need, float* gain, int count, GainRun& g)
{
    for (int i = 0; i < count; ++i)
    {
        // Held: the smallest need over this sample and the len - 1
        // before it. Needs are never NaN, so the order of the minima
        // does not matter.
        const float nd = need[i];
        g.blk[g.b] = nd;
        g.pre = g.b == 0 ? nd : std::min(nd, g.pre);
        float mn = std::min(std::min(g.suf[g.b + 1], g.pre), 1.0f);
        keepBranchFree(mn);
        g.sum += static_cast<double>(mn) - static_cast<double>(g.avg[g.b]);
        g.avg[g.b] = mn;
        if (++g.b == g.len)
        {
            suffixMinima<P>(g.blk, g.scratch, g.suf, g.len);
            g.b = 0;
        }

        // Release: the reduction decays towards 0 (gain 1) and snaps
        // there once the gain would round to 1 anyway, so it never
        // stalls short of unity nor decays through denormals.
        g.u *= g.keep;
        g.u = g.u < 1e-8f ? 0.0f : g.u;
        const float boxed = static_cast<float>(1.0 - g.sum * g.scale);
        g.u = boxed > g.u ? boxed : g.u;
        gain[i] = 1.0f - g.u;
    }
}

// The delayed input (dl, dr) under the gain into the output. The last word
// on safety: nothing above the ceiling, and nothing non-finite, leaves the
// chain.
template <typename P>
ZUK_ALWAYS_INLINE void applyGain(const float* dl, const float* dr, const float* gain, float ceil, float* l, float* r,
                                 int count)
{
    using V = typename P::V;
    constexpr int lanes = P::width;
    const V ceilV = P::splat(ceil);
    const V zeroV = P::splat(0.0f);
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        const V gv = P::load(gain + i);
        P::store(l + i, clampToCeiling(gv * P::load(dl + i), ceilV, zeroV));
        P::store(r + i, clampToCeiling(gv * P::load(dr + i), ceilV, zeroV));
    }
    for (; i < count; ++i)
    {
        l[i] = clampToCeiling(gain[i] * dl[i], ceil);
        r[i] = clampToCeiling(gain[i] * dr[i], ceil);
    }
}
} // namespace

TruePeakLimiter::TruePeakLimiter()
{
    fold(step, stepBeta);
    fold(meter, meterBeta);
    prepare(48000.0);
}

void TruePeakLimiter::prepare(double rate)
{
    sampleRate = rate;
    window = std::max(1, static_cast<int>(std::lround(0.002 * rate)));
    const int latency = window + 6;
    halfLength = std::max(1, std::min(maxHalfLength, 3 * window / 4));
    detectorDelay = std::max(halfLength + 2, meterTaps / 2);
    gainLength = std::max(1, latency - detectorDelay + 1);

    halfTaps.resize(static_cast<size_t>(halfLength));
    designHalfTaps(halfTaps.data(), halfLength);

    history = std::max({ latency, 2 * halfLength, detectorDelay + meterTaps / 2 }) + 1;
    // Sliding back costs `history` copies; doing it at most every 512
    // samples keeps that small at any rate. The last vector of a run may
    // reach up to 15 samples past its end.
    capacity = history + std::max(512, history);
    for (auto* v : { &inL, &inR, &midL, &midR })
        v->assign(static_cast<size_t>(capacity + 16), 0.0f);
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
    reduction = 0.0f;
    releaseStill = false;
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
    keepCoef = 1.0f - releaseCoef;
}

void TruePeakLimiter::process(float* left, float* right, int n)
{
    loudness::forActiveWidth([&](auto lanes) ZUK_ALWAYS_INLINE_LAMBDA { run<decltype(lanes)::width>(left, right, n); });
}

void TruePeakLimiter::slide()
{
    const size_t from = static_cast<size_t>(writePos - history);
    const size_t bytes = sizeof(float) * static_cast<size_t>(history);
    for (auto* v : { &inL, &inR, &midL, &midR })
        std::memmove(v->data(), v->data() + from, bytes);
    writePos = history;
}

ZUK_ALWAYS_INLINE int TruePeakLimiter::appendInput(const float* l, const float* r, int count)
{
    if (writePos + count > capacity)
        slide();
    const int at = writePos;
    float* const xl = inL.data() + at;
    float* const xr = inR.data() + at;
    std::memcpy(xl, l, sizeof(float) * static_cast<size_t>(count));
    std::memcpy(xr, r, sizeof(float) * static_cast<size_t>(count));
    // The lanes of a last partial vector read defined silence.
    std::memset(xl + count, 0, sizeof(float) * 16);
    std::memset(xr + count, 0, sizeof(float) * 16);
    writePos += count;
    return at;
}

template <int lanes>
ZUK_ALWAYS_INLINE void TruePeakLimiter::run(float* left, float* right, int n)
{
    using P = Lanes<lanes>;
    static_assert(maxRun % lanes == 0, "a full run is whole vectors");

    // Room for a last vector past the run's end.
    alignas(64) float need[maxRun + 16];
    alignas(64) float gain[maxRun];

    const int delay = window + 6;
    const int K = halfLength;
    const int D = detectorDelay;
    GainRun g { blockNeed.data(), suffixMin.data(), suffixScratch.data(),
                avgRing.data(),   gainLength,       keepCoef,
                avgScale,         prefixMin,        reduction,
                avgSum,           gainIndex };

    for (int done = 0; done < n; done += maxRun)
    {
        const int count = n - done < maxRun ? n - done : maxRun;
        float* const l = left + done;
        float* const r = right + done;
        const int at = appendInput(l, r, count);

        for (int c = 0; c < 2; ++c)
            completeHalfway<P>((c == 0 ? inL : inR).data() + at - 2 * K + 1, (c == 0 ? midL : midR).data() + at - K,
                               halfTaps.data(), K, count);

        // The reading of the interval D samples before each new sample, and
        // the gain it needs. Nothing in it depends on the gain applied, so
        // the whole run is measured first.
        const int q = at - D;
        measureNeeds<P>(inL.data() + q, midL.data() + q, inR.data() + q, midR.data() + q, step, meter, threshold, need,
                        count);

        holdAndRelease<P>(need, gain, count, g);

        applyGain<P>(inL.data() + at - delay, inR.data() + at - delay, gain, ceiling, l, r, count);
    }
    prefixMin = g.pre;
    releaseStill = std::memcmp(&g.u, &reduction, sizeof g.u) == 0 && g.sum == avgSum;
    reduction = g.u;
    avgSum = g.sum;
    gainIndex = g.b;
}

bool TruePeakLimiter::isAtRest() const
{
    const auto silent = [](const float* v, int n)
    {
        std::uint32_t any = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t b;
            std::memcpy(&b, v + i, sizeof b);
            any |= b;
        }
        return any == 0;
    };
    const int from = writePos - history;
    if (!silent(inL.data() + from, history) || !silent(inR.data() + from, history)
        || !silent(midL.data() + from, history - halfLength) || !silent(midR.data() + from, history - halfLength))
        return false;
    if (prefixMin != 1.0f)
        return false;
    for (int i = 0; i < gainLength; ++i)
        if (blockNeed[static_cast<size_t>(i)] != 1.0f || suffixMin[static_cast<size_t>(i)] != 1.0f
            || avgRing[static_cast<size_t>(i)] != 1.0f)
            return false;
    // The release only falls towards its fixed point, so a run that left
    // it where it was found it there; the run's own arithmetic decides
    // (the wide builds fuse the boxed gain's multiply-add).
    return releaseStill && 1.0f - reduction > 0.0f;
}
