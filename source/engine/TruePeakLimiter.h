#pragma once

#include "DynamicsMath.h"
#include "LoudnessSimd.h"

#include <vector>

// Estimates the true (inter-sample) peak of both channels: four points per
// sample from a 12-tap windowed sinc, 6, 5.75, 5.5 and 5.25 samples behind
// the newest input. The channels run side by side in one vector. This is the
// one-sample-at-a-time form and the owner of the coefficients; the limiter
// computes the same values across a whole run at once.
class TruePeakInterpolator
{
public:
    static constexpr int numTaps = 12;

    TruePeakInterpolator();

    void clear();

    // Pushes one sample per channel; returns the largest magnitude of the
    // eight interpolated values (four per channel).
    template <typename P>
    ZUK_ALWAYS_INLINE float push(float left, float right)
    {
        using V = typename P::V;
        pos = pos == 0 ? numTaps - 1 : pos - 1;
        const V x = P::pair(left, right);
        P::store(hist[pos], x);
        P::store(hist[pos + numTaps], x);
        const float(*w)[8] = hist + pos;
        V a0 = P::load(coef[0]) * P::load(w[0]);
        V a1 = P::load(coef[1]) * P::load(w[1]);
        V a2 = P::load(coef[2]) * P::load(w[2]);
        for (int k = 3; k < numTaps; k += 3)
        {
            a0 += P::load(coef[k]) * P::load(w[k]);
            a1 += P::load(coef[k + 1]) * P::load(w[k + 1]);
            a2 += P::load(coef[k + 2]) * P::load(w[k + 2]);
        }
        return P::maxAll(P::abs((a0 + a1) + a2));
    }

    float push(float left, float right) { return push<loudness::Split>(left, right); }

    // Coefficient of phase p (0..3) for the input k samples ago (0..11).
    float coefficient(int phase, int k) const { return coef[k][phase]; }

private:
    alignas(32) float coef[numTaps][8];
    alignas(32) float hist[2 * numTaps][8];
    int pos = 0;
};

// Holds the true peak of the output at the ceiling: the gain needed by the
// loudest inter-sample peak is held over a 2 ms window (running minimum),
// smoothed by a box average of the same length, released by a one-pole, and
// every sample is finally clamped to the ceiling. Latency e + 6 samples with
// e = 2 ms.
class TruePeakLimiter
{
public:
    TruePeakLimiter();

    // Sizes the buffers (allocates) and resets; ceiling -1 dB and 100 ms
    // release until the first redesign.
    void prepare(double sampleRate);

    // ceilingDb in dBFS; releaseMs below 1 acts as 1.
    void redesign(float ceilingDb, float releaseMs);

    // Processes n samples of both channels in place.
    void process(float* left, float* right, int n);

    // Samples handled per internal pass (any n is split into such runs).
    static constexpr int maxRun = 32;

    int getWindow() const { return window; }
    int getLatency() const { return window + 6; }
    float getGain() const { return limGain; }
    float getCeiling() const { return ceiling; }
    float getThreshold() const { return threshold; }
    float getReleaseCoef() const { return releaseCoef; }

private:
    template <int lanes>
    ZUK_ALWAYS_INLINE void run(float* left, float* right, int n);
    void runNarrow(float* left, float* right, int n);
    ZUK_TARGET_WIDE void runWide(float* left, float* right, int n);
    ZUK_TARGET_WIDEST void run512(float* left, float* right, int n);
    void slide();

    float taps[4][TruePeakInterpolator::numTaps]; // [phase][samples ago]
    double sampleRate = 48000.0;
    int window = 96; // e
    int gainLength = 97; // e + 1

    // The input of both channels, oldest first, in buffers that slide back
    // only when full: the run being processed and the `history` samples
    // before it are always contiguous, which serves both the interpolator
    // (11 samples back) and the e + 6-sample delay.
    std::vector<float> inL, inR;
    int history = 0;
    int capacity = 0; // the run must end at or before this index
    int writePos = 0; // index of the next input sample

    // The running minimum of the needed gain over e + 1 samples, in blocks
    // of e + 1 aligned with gainIndex: the window of a sample at block
    // index b is the rest of the previous block from b + 1 on (its suffix
    // minimum) and the current block up to b (its prefix minimum).
    std::vector<float> blockNeed; // this block's needs so far
    std::vector<float> suffixMin; // previous block's, then +inf
    std::vector<float> suffixScratch;
    float prefixMin = 1.0f;

    std::vector<float> avgRing;
    int gainIndex = 0; // position in the block and in avgRing
    double avgSum = 0.0;
    double avgScale = 1.0;
    float limGain = 1.0f;
    float ceiling = 0.0f;
    float threshold = 0.0f;
    float releaseCoef = 0.0f;
};
