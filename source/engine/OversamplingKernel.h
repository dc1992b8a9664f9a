#pragma once

#include "LoudnessSimd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Its kernels pass the wide vectors by value between inlined functions (see
// LoudnessSimd.h).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The 129-tap low-pass that takes a signal up and down by four: a windowed
// sinc cut at the base-rate Nyquist frequency, normalised to unit gain at
// 0 Hz. The drive and the clipper both use this one kernel.
struct OversamplingKernel
{
    static constexpr int numTaps = 129;
    static constexpr int centre = 64;

    float h[numTaps];

    OversamplingKernel();

    // The kernel, built on first use (never first used on the audio thread:
    // the stages fetch it when they are constructed).
    static const OversamplingKernel& get();
};

// Both channels of one 4x stage in polyphase form, worked across time: a run
// of up to maxRun input samples goes in, upsample() computes the four 4x
// values of every sample of the run (W consecutive samples per vector,
// taps broadcast) and hands them to the caller's shaping, downsample()
// takes the shaped values back to the base rate. The input history doubles
// as the 32-sample dry delay.
//
// A stage with nothing to shape may pass runs through the input history
// alone (passRun): the 4x history it then lacks is a function of the last 63
// inputs, which the 64-sample input history keeps, and restoreHistory()
// computes it with the very sums upsample() would have used.
//
// Every fourth tap of the kernel (other than the centre) is a zero of the
// sinc; in float they come out below 1e-17 and are left out, which changes
// results far below float rounding. Interpolation phase 0 is then the
// centre tap alone, and the decimator never needs the newest shaped values.
class StereoOversampler
{
    static constexpr int historyLength = 32;
    static constexpr int maxRunLength = 32;
    static constexpr int maxWidth = 16;
    // The input keeps twice the taps: the inputs the 4x history was made of.
    static constexpr int inputHistory = 2 * historyLength;
    // Rows a whole number of vectors long, so that vectors of run samples
    // start aligned.
    static constexpr int length = historyLength + maxRunLength + 2 * maxWidth;
    static constexpr int inputLength = inputHistory + maxRunLength + 2 * maxWidth;

public:
    static constexpr int latency = 32;
    static constexpr int maxRun = maxRunLength;
    static constexpr int taps = 32; // per phase, per direction
    static constexpr int history = historyLength;

    StereoOversampler();

    void reset();

    // The run's input of channel c: write n <= maxRun samples here.
    float* input(int c) { return x[c] + inputHistory; }

    // The input of 32 samples before run sample t is dry(c)[t].
    const float* dry(int c) const { return x[c] + inputHistory - latency; }

    // Computes the 4x values of run samples 0..n-1, restores the gain lost
    // to zero-stuffing, and stores shape(values, t0) as the shaped values
    // (shape gets W consecutive samples of one phase of one channel,
    // starting at run sample t0). Lanes past n are computed from silence and
    // ignored.
    template <typename P, typename Shape>
    ZUK_ALWAYS_INLINE void upsample(int n, Shape&& shape)
    {
        // The lanes of a last partial vector shape silence, not whatever an
        // earlier run left past this one's end.
        for (int c = 0; c < 2; ++c)
            std::fill_n(x[c] + inputHistory + n, maxWidth, 0.0f);
        upsampleSpan<P>(inputHistory, history, n, shape);
    }

    // Moves a run of n input samples into the input history without
    // computing its 4x values; the 4x history is stale until restored. The
    // caller uses only dry() for this run.
    ZUK_ALWAYS_INLINE void passRun(int n)
    {
        for (int c = 0; c < 2; ++c)
            keepLastInput(x[c], n);
        stale = true;
    }

    bool historyIsStale() const { return stale; }

    // Makes the 4x history what upsample() would have left had every
    // passed run been upsampled unshaped. The history samples start
    // vector-aligned and fill whole vectors, so every sum is the one
    // upsample() computes for that sample.
    template <typename P>
    ZUK_ALWAYS_INLINE void restoreHistory()
    {
        if (!stale)
            return;
        upsampleSpan<P>(inputHistory - history, 0, history, [](typename P::V v, int) ZUK_ALWAYS_INLINE_LAMBDA
                        { return v; });
        stale = false;
    }

    // Decimates run samples 0..n-1 into wet(c); sample t uses the shaped
    // values of the 32 samples before it.
    template <typename P>
    ZUK_ALWAYS_INLINE void downsample(int n)
    {
        constexpr int W = P::width;
        int t0 = 0;
        for (; t0 + W < n; t0 += 2 * W)
            downsampleBlocks<P, 2>(t0);
        if (t0 < n)
            downsampleBlocks<P, 1>(t0);
    }

    // The decimated run of channel c.
    const float* wet(int c) const { return wetOut[c]; }

    // Keeps the last 32 samples of the run as the history of the next.
    ZUK_ALWAYS_INLINE void endRun(int n)
    {
        for (int c = 0; c < 2; ++c)
        {
            keepLastInput(x[c], n);
            for (auto& phase : y[c])
                keepLast(phase, n);
        }
    }

    // Every history value (input and shaped) is +0: silence in then gives
    // +0 out and leaves the histories as they are.
    bool historyIsSilent() const
    {
        std::uint32_t any = 0;
        for (int c = 0; c < 2; ++c)
        {
            // A stale 4x history is made of the inputs restoreHistory()
            // reads (all but the oldest): +0 inputs make it +0.
            if (stale)
            {
                any |= bitsOr(x[c] + 1, inputHistory - 1);
                continue;
            }
            any |= bitsOr(x[c] + inputHistory - history, history);
            for (const auto& phase : y[c])
                any |= bitsOr(phase, history);
        }
        return any == 0;
    }

    // For tests: the interpolation coefficient of phase j (1..3) for the
    // input m samples ago, and the decimation coefficient of phase j (1..3)
    // of the sample i + 1 ago.
    float upTap(int m, int j) const { return upCoef[m][j - 1][0]; }
    float downTap(int i, int j) const { return downCoef[i][j - 1][0]; }

private:
    // The 4x values of n input samples starting at x[c] + xAt, stored from
    // y[c][phase] + yAt. Two vectors of samples at a time where there are
    // that many, so each tap loaded serves four sums per phase.
    template <typename P, typename Shape>
    ZUK_ALWAYS_INLINE void upsampleSpan(int xAt, int yAt, int n, Shape&& shape)
    {
        constexpr int W = P::width;
        int t0 = 0;
        for (; t0 + W < n; t0 += 2 * W)
            upsampleBlocks<P, 2>(xAt, yAt, t0, shape);
        if (t0 < n)
            upsampleBlocks<P, 1>(xAt, yAt, t0, shape);
    }

    // Every sum runs over its taps in the same order whether its vector is
    // handled alone or in a pair, so a sample's value does not depend on
    // where the run starts.
    template <typename P, int blocks, typename Shape>
    ZUK_ALWAYS_INLINE void upsampleBlocks(int xAt, int yAt, int t0, Shape& shape)
    {
        using V = typename P::V;
        constexpr int W = P::width;
        V sum[static_cast<std::size_t>(blocks)][2][3];
        std::fill_n(&sum[0][0][0], blocks * 6, V {});
        const float* in = x[0] + xAt + t0;
        const float* inR = x[1] + xAt + t0;
        for (int m = 0; m < taps; ++m)
        {
            const V c1 = P::load(upCoef[m][0]), c2 = P::load(upCoef[m][1]), c3 = P::load(upCoef[m][2]);
#pragma GCC unroll 2
            for (int b = 0; b < blocks; ++b)
            {
                const V l = P::loadOnce(in + b * W - m), r = P::loadOnce(inR + b * W - m);
                sum[b][0][0] += c1 * l;
                sum[b][0][1] += c2 * l;
                sum[b][0][2] += c3 * l;
                sum[b][1][0] += c1 * r;
                sum[b][1][1] += c2 * r;
                sum[b][1][2] += c3 * r;
            }
        }
        const V centre = P::splat(upCentre);
        for (int b = 0; b < blocks; ++b)
        {
            const int t = t0 + b * W;
            for (int c = 0; c < 2; ++c)
            {
                P::store(y[c][0] + yAt + t, shape(centre * P::load(x[c] + xAt + t - 16), t));
                for (int j = 0; j < 3; ++j)
                    P::store(y[c][j + 1] + yAt + t, shape(sum[b][c][j], t));
            }
        }
    }

    template <typename P, int blocks>
    ZUK_ALWAYS_INLINE void downsampleBlocks(int t0)
    {
        using V = typename P::V;
        constexpr int W = P::width;
        V sum[static_cast<std::size_t>(blocks)][2][3];
        std::fill_n(&sum[0][0][0], blocks * 6, V {});
        const int at = history + t0 - 1;
        for (int i = 0; i < taps; ++i)
        {
            const V c1 = P::load(downCoef[i][0]), c2 = P::load(downCoef[i][1]), c3 = P::load(downCoef[i][2]);
#pragma GCC unroll 2
            for (int b = 0; b < blocks; ++b)
            {
                const int k = at + b * W - i;
                sum[b][0][0] += c1 * P::load(y[0][1] + k);
                sum[b][0][1] += c2 * P::load(y[0][2] + k);
                sum[b][0][2] += c3 * P::load(y[0][3] + k);
                sum[b][1][0] += c1 * P::load(y[1][1] + k);
                sum[b][1][1] += c2 * P::load(y[1][2] + k);
                sum[b][1][2] += c3 * P::load(y[1][3] + k);
            }
        }
        const V centre = P::splat(downCentre);
        for (int b = 0; b < blocks; ++b)
            for (int c = 0; c < 2; ++c)
            {
                const V mid = centre * P::load(y[c][0] + at + b * W - downCentreRow);
                P::store(wetOut[c] + t0 + b * W, (sum[b][c][0] + sum[b][c][1]) + (sum[b][c][2] + mid));
            }
    }

    static std::uint32_t bitsOr(const float* v, int n)
    {
        std::uint32_t any = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t b;
            std::memcpy(&b, v + i, sizeof b);
            any |= b;
        }
        return any;
    }

    // Moves the history samples that end at run sample n to the front
    // (through a copy: the ranges overlap).
    static ZUK_ALWAYS_INLINE void keepLast(float* line, int n)
    {
        float keep[history];
        std::memcpy(keep, line + n, sizeof keep);
        std::memcpy(line, keep, sizeof keep);
    }
    static ZUK_ALWAYS_INLINE void keepLastInput(float* line, int n)
    {
        float keep[inputHistory];
        std::memcpy(keep, line + n, sizeof keep);
        std::memcpy(line, keep, sizeof keep);
    }

    // Decimation phase 0 is the centre tap alone: 4 (i + 1) = 64.
    static constexpr int downCentreRow = 15;

    // Each coefficient repeated across a vector's lanes.
    alignas(64) float upCoef[taps][3][maxWidth];
    alignas(64) float downCoef[taps][3][maxWidth];
    float upCentre = 0.0f;
    float downCentre = 0.0f;
    // Linear histories: history samples before the run, the run, and room
    // for the lanes of a last partial vector.
    alignas(64) float x[2][inputLength];
    alignas(64) float y[2][4][length];
    bool stale = false;
    alignas(64) float wetOut[2][maxRun + maxWidth];
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
