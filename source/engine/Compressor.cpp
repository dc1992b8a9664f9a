/*
 * Derives one gain for both channels from their joint level and applies it in series or as a
 * parallel addition. A run is cut into blocks of up to 64 samples; each block's level goes to dB,
 * through the static curve and the attack and release smoothing, then back to a linear factor that
 * includes the makeup. Mean square, reduction and makeup carry over between blocks and calls. The
 * time coefficients depend on the rate stored by prepare, so a rate change needs a redesign after
 * it.
 */
#include "Compressor.h"

#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The makeup is not reset here: it keeps gliding from its old value unless snapMakeup is called.
void Compressor::prepare(double rate)
{
    sampleRate = static_cast<float>(rate);
    meanSquare = 0.0f;
    reductionDb = 0.0f;
}

void Compressor::redesign(const CompressorSettings& s)
{
    thresholdDb = s.thresholdDb;
    ratio = s.ratio;
    kneeDb = s.kneeDb;
    rmsMs = s.rmsMs;
    // Times become per-sample decay factors: 10 ms at 48 kHz is 480 samples, giving exp(-1/480),
    // about 0.9979. The 0.01 ms floor keeps the divisor above zero.
    attackCoef = std::exp(-1.0f / (std::max(0.01f, s.attackMs) * 0.001f * sampleRate));
    releaseCoef = std::exp(-1.0f / (std::max(0.01f, s.releaseMs) * 0.001f * sampleRate));
    rmsCoef = rmsMs > 0.0f ? 1.0f - std::exp(-1.0f / (rmsMs * 0.001f * sampleRate)) : 1.0f;
    makeupTarget = std::pow(10.0f, s.makeupDb / 20.0f);
}

// With threshold -20, ratio 4 and knee 6 the slope is 0.75: a level of -10 dB gives 7.5 dB of
// reduction, and -20 dB, mid-knee, gives 0.75 x 9 / 12 = 0.56 dB.
float Compressor::staticGainReductionDb(float levelDb) const
{
    const float x = levelDb - thresholdDb;
    const float slope = 1.0f - 1.0f / std::max(1.0f, ratio);
    const float w = kneeDb;
    if (w <= 0.0f)
        return x > 0.0f ? x * slope : 0.0f;
    if (2.0f * x < -w)
        return 0.0f;
    if (2.0f * std::fabs(x) <= w)
    {
        // The parabola meets both neighbours: t is 0 at the lower knee edge, and at the upper edge
        // t = w gives slope x w / 2, the same as the straight line there.
        const float t = x + w * 0.5f;
        return slope * t * t / (2.0f * w);
    }
    return x * slope;
}

ZUK_ALWAYS_INLINE void Compressor::staticCurve(float* level, float scale, int n) const
{
    // The static curve depends on the level alone, so it runs four samples
    // at a time: every region computed, the right one picked by the
    // comparisons of staticGainReductionDb, in its order (a NaN level ends
    // in the last region there and here).
    using P = loudness::Lanes<4>;
    using V = P::V;
    const float slope = 1.0f - 1.0f / std::max(1.0f, ratio);
    const float w = kneeDb;
    const V x0 = P::splat(thresholdDb), s = P::splat(slope), zero = P::splat(0.0f);
    const V halfW = P::splat(w * 0.5f), twoW = P::splat(2.0f * w), wv = P::splat(w), minusW = P::splat(-w);
    for (int i = 0; i < n; i += 4)
    {
        const V x = P::splat(scale) * P::load(level + i) - x0;
        V r;
        // A zero knee needs its own branch, since the knee formula divides by twice the width.
        if (w <= 0.0f)
        {
            r = x > zero ? x * s : zero;
        }
        else
        {
            const V t = x + halfW;
            const V knee = s * t * t / twoW;
            r = P::splat(2.0f) * x < minusW ? zero : (P::splat(2.0f) * P::abs(x) <= wv ? knee : x * s);
        }
        P::store(level + i, r);
    }
}

ZUK_ALWAYS_INLINE void Compressor::gains(const float* left, const float* right, float* gain, int n)
{
    float level[64] = {}; // the compiler cannot see that only n are read
    // The log10 of an amplitude needs a factor of 20 and that of a mean square 10. The small
    // offsets added to the levels match this, so both detectors bottom out at -120 dB instead of
    // taking the log of 0.
    float scale = 20.0f;
    if (rmsMs > 0.0f)
    {
        scale = 10.0f;
        for (int i = 0; i < n; ++i)
            level[i] = (left[i] * left[i] + right[i] * right[i]) * 0.5f;
        float ms = meanSquare;
        const float k = rmsCoef;
        for (int i = 0; i < n; ++i)
        {
            ms += (level[i] - ms) * k;
            level[i] = ms;
        }
        // Stored before the offset is added, so the running mean itself can decay to zero.
        meanSquare = ms;
        for (int i = 0; i < n; ++i)
            level[i] += 1.0e-12f;
    }
    else
    {
        for (int i = 0; i < n; ++i)
            level[i] = std::max(std::fabs(left[i]), std::fabs(right[i])) + 1.0e-6f;
    }
    log10Run(level, level, n);

    staticCurve(level, scale, n);

    // Ballistics: both candidates, then the pick (no branch to mispredict).
    const float a = attackCoef, r = releaseCoef, a1 = 1.0f - a, r1 = 1.0f - r;
    float red = reductionDb;
    for (int i = 0; i < n; ++i)
    {
        const float value = level[i];
        const float up = a1 * value + a * red;
        const float down = r1 * value + r * red;
        // A rising reduction uses the attack and a falling one the release. With an attack
        // coefficient of 0.9, a step from 0 to 10 dB gives 1 dB on the first sample.
        red = value > red ? up : down;
        gain[i] = red;
    }
    reductionDb = red;
    // Reduction is a positive dB figure, so it is negated: 6 dB becomes -0.3, a gain of about 0.5.
    for (int i = 0; i < n; ++i)
        gain[i] = -gain[i] / 20.0f;
    pow10Run(gain, gain, n);

    // Once the makeup has settled (its step no longer moves it) it stays
    // put for good, and the per-sample glide is skipped.
    const float settled = makeup + (makeupTarget - makeup) * 0.004f;
    if (std::memcmp(&settled, &makeup, sizeof makeup) == 0)
    {
        const float m = makeup;
        for (int i = 0; i < n; ++i)
            gain[i] *= m;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        makeup += (makeupTarget - makeup) * 0.004f;
        gain[i] *= makeup;
    }
}

ZUK_ALWAYS_INLINE void Compressor::runs(float* left, float* right, int count, float parallelAmount, bool parallel)
{
    float gain[64];
    for (int done = 0; done < count; done += 64)
    {
        const int n = std::min(count - done, 64);
        // The gains are taken before this block is overwritten, so detection sees the input and
        // not the compressed output.
        gains(left + done, right + done, gain, n);
        float* const l = left + done;
        float* const r = right + done;
        if (parallel)
        {
            for (int i = 0; i < n; ++i)
            {
                l[i] = l[i] + l[i] * gain[i] * parallelAmount;
                r[i] = r[i] + r[i] * gain[i] * parallelAmount;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                l[i] *= gain[i];
                r[i] *= gain[i];
            }
        }
    }
}

void Compressor::processSerial(float* left, float* right, int count)
{
    loudness::forActiveWidth([&](auto) ZUK_ALWAYS_INLINE_LAMBDA { runs(left, right, count, 0.0f, false); });
}

void Compressor::processParallel(float* left, float* right, int count, float parallelAmount)
{
    loudness::forActiveWidth([&](auto) ZUK_ALWAYS_INLINE_LAMBDA { runs(left, right, count, parallelAmount, true); });
}

bool Compressor::isAtRest() const
{
    // Tries one silent sample on a copy, so the real state stays untouched. The bitwise compare
    // also turns down a -0 output and a makeup that is still gliding.
    Compressor next = *this;
    float l = 0.0f, r = 0.0f;
    const float zero = 0.0f;
    next.processSerial(&l, &r, 1);
    return std::memcmp(&l, &zero, sizeof l) == 0 && std::memcmp(&r, &zero, sizeof r) == 0
        && std::memcmp(&next.meanSquare, &meanSquare, sizeof meanSquare) == 0
        && std::memcmp(&next.reductionDb, &reductionDb, sizeof reductionDb) == 0
        && std::memcmp(&next.makeup, &makeup, sizeof makeup) == 0;
}

void Compressor::flushTiny()
{
    if (reductionDb != 0.0f && std::fabs(reductionDb) < 1e-20f)
        reductionDb = 0.0f;
    if (meanSquare != 0.0f && std::fabs(meanSquare) < 1e-20f)
        meanSquare = 0.0f;
}
