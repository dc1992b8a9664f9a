#pragma once

#include "LoudnessSimd.h"

#include <cstring>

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
// Every fourth tap of the kernel (other than the centre) is a zero of the
// sinc; in float they come out below 1e-17 and are left out, which changes
// results far below float rounding. Interpolation phase 0 is then the
// centre tap alone, and the decimator never needs the newest shaped values.
class StereoOversampler
{
    static constexpr int historyLength = 32;
    static constexpr int maxRunLength = 32;
    static constexpr int maxWidth = 16;
    // Rows a whole number of vectors long, so that vectors of run samples
    // start aligned.
    static constexpr int length = historyLength + maxRunLength + 2 * maxWidth;

    // Running sums of phases 1..3 of both channels.
    template <typename V>
    struct PhaseSums
    {
        V l1, l2, l3, r1, r2, r3;

        // One tap row times one input window per channel.
        template <typename P>
        ZUK_ALWAYS_INLINE void add(const float (*coef)[16], V left, V right, P)
        {
            const V c1 = P::load(coef[0]), c2 = P::load(coef[1]), c3 = P::load(coef[2]);
            l1 += c1 * left;
            l2 += c2 * left;
            l3 += c3 * left;
            r1 += c1 * right;
            r2 += c2 * right;
            r3 += c3 * right;
        }

        // One tap row times the windows of phases 1..3 at `at`.
        template <typename P>
        ZUK_ALWAYS_INLINE void add3(const float (*coef)[16], const float (*left)[length], const float (*right)[length], int at, P)
        {
            const V c1 = P::load(coef[0]), c2 = P::load(coef[1]), c3 = P::load(coef[2]);
            l1 += c1 * P::load(left[1] + at);
            l2 += c2 * P::load(left[2] + at);
            l3 += c3 * P::load(left[3] + at);
            r1 += c1 * P::load(right[1] + at);
            r2 += c2 * P::load(right[2] + at);
            r3 += c3 * P::load(right[3] + at);
        }
    };

public:
    static constexpr int latency = 32;
    static constexpr int maxRun = maxRunLength;
    static constexpr int taps = 32; // per phase, per direction
    static constexpr int history = historyLength;

    StereoOversampler();

    void clear();

    // The run's input of channel c: write n <= maxRun samples here.
    float* input(int c) { return x[c] + history; }

    // The input of 32 samples before run sample t is dry(c)[t].
    const float* dry(int c) const { return x[c]; }

    // Computes the 4x values of run samples 0..n-1, restores the gain lost
    // to zero-stuffing, and stores shape(values, t0) as the shaped values
    // (shape gets W consecutive samples of one phase of one channel,
    // starting at run sample t0). Lanes past n are computed and ignored.
    template <typename P, typename Shape>
    ZUK_ALWAYS_INLINE void upsample(int n, Shape&& shape)
    {
        using V = typename P::V;
        constexpr int W = P::width;
        for (int t0 = 0; t0 < n; t0 += W)
        {
            const float* inL = x[0] + history + t0;
            const float* inR = x[1] + history + t0;
            // Both channels, and two accumulators per phase (even and odd
            // taps): twelve short dependency chains in flight.
            PhaseSums<V> e{}, o{};
            for (int m = 0; m < taps; m += 2)
            {
                e.add(upCoef[m], P::load(inL - m), P::load(inR - m), P{});
                o.add(upCoef[m + 1], P::load(inL - m - 1), P::load(inR - m - 1), P{});
            }
            const V centre = P::splat(upCentre);
            P::store(y[0][0] + history + t0, shape(centre * P::load(inL - 16), t0));
            P::store(y[1][0] + history + t0, shape(centre * P::load(inR - 16), t0));
            P::store(y[0][1] + history + t0, shape(e.l1 + o.l1, t0));
            P::store(y[0][2] + history + t0, shape(e.l2 + o.l2, t0));
            P::store(y[0][3] + history + t0, shape(e.l3 + o.l3, t0));
            P::store(y[1][1] + history + t0, shape(e.r1 + o.r1, t0));
            P::store(y[1][2] + history + t0, shape(e.r2 + o.r2, t0));
            P::store(y[1][3] + history + t0, shape(e.r3 + o.r3, t0));
        }
    }

    // Decimates run samples 0..n-1 into wet(c); sample t uses the shaped
    // values of the 32 samples before it.
    template <typename P>
    ZUK_ALWAYS_INLINE void downsample(int n)
    {
        using V = typename P::V;
        constexpr int W = P::width;
        for (int t0 = 0; t0 < n; t0 += W)
        {
            PhaseSums<V> e{}, o{};
            const int at = history + t0 - 1;
            for (int i = 0; i < taps; i += 2)
            {
                e.add3(downCoef[i], y[0], y[1], at - i, P{});
                o.add3(downCoef[i + 1], y[0], y[1], at - i - 1, P{});
            }
            const V centre = P::splat(downCentre);
            const V cL = centre * P::load(y[0][0] + at - downCentreRow);
            const V cR = centre * P::load(y[1][0] + at - downCentreRow);
            P::store(wetOut[0] + t0, ((e.l1 + o.l1) + (e.l2 + o.l2)) + ((e.l3 + o.l3) + cL));
            P::store(wetOut[1] + t0, ((e.r1 + o.r1) + (e.r2 + o.r2)) + ((e.r3 + o.r3) + cR));
        }
    }

    // The decimated run of channel c.
    const float* wet(int c) const { return wetOut[c]; }

    // Keeps the last 32 samples of the run as the history of the next.
    ZUK_ALWAYS_INLINE void endRun(int n)
    {
        for (int c = 0; c < 2; ++c)
        {
            keepLast(x[c], n);
            for (auto& phase : y[c])
                keepLast(phase, n);
        }
    }

    // For tests: the interpolation coefficient of phase j (1..3) for the
    // input m samples ago, and the decimation coefficient of phase j (1..3)
    // of the sample i + 1 ago.
    float upTap(int m, int j) const { return upCoef[m][j - 1][0]; }
    float downTap(int i, int j) const { return downCoef[i][j - 1][0]; }

private:
    // Moves the history samples that end at run sample n to the front
    // (through a copy: the ranges overlap).
    static ZUK_ALWAYS_INLINE void keepLast(float* line, int n)
    {
        float keep[history];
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
    alignas(64) float x[2][length];
    alignas(64) float y[2][4][length];
    alignas(64) float wetOut[2][maxRun + maxWidth];
};
