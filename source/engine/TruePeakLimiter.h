#pragma once

#include "LoudnessSimd.h"

#include <vector>

// Holds the true (inter-sample) peak of the output at the ceiling.
//
// Detection: every sample interval is read at eight points from the signal
// taken to twice the rate by a 64-tap half-sample filter (close to the truth
// up to 0.49 x the rate, so bright and near-Nyquist material is read as it
// will sound), then to eight times by an 8-tap one; and at four points the
// way a BS.1770 meter reads it (a 16-tap 4x interpolator whose images near
// Nyquist show through). Where
// the two readings part, the material has content close to Nyquist that
// meters of different designs read differently, so the larger reading is
// raised by the difference.
//
// Gain: the gain the reading needs is held over a window (running minimum)
// and smoothed by a box average of the same length, released by a one-pole,
// and every sample is finally clamped to the ceiling (a safety net: with the
// detector reading the true peak, samples sit at 0.995 x the ceiling and the
// clamp no longer cuts them into new inter-sample peaks). The total delay
// stays e + 6 samples with e = 2 ms: the detector's own delay D is taken out
// of the window, which is e + 7 - D samples long.
class TruePeakLimiter
{
public:
    // Taps per side of the half-sample filter from 44.1 kHz up; fewer where
    // 2 ms is too short for them.
    static constexpr int maxHalfLength = 32;
    // Taps of the meter-style 4x interpolator, per phase.
    static constexpr int meterTaps = 16;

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

    // Silence in gives +0 out and changes nothing that matters: the input
    // history is +0, every held need and boxed gain is 1 and the release is
    // at its fixed point. The buffer and window positions still move, but
    // over uniform contents a shifted position reads the same values.
    bool isAtRest() const;

    int getWindow() const { return window; }
    int getLatency() const { return window + 6; }
    int getHalfLength() const { return halfLength; }
    int getDetectorDelay() const { return detectorDelay; }
    int getHoldLength() const { return gainLength; }
    float getGain() const { return 1.0f - reduction; }
    float getCeiling() const { return ceiling; }
    float getThreshold() const { return threshold; }
    float getReleaseCoef() const { return releaseCoef; }
    // Tap k (0..K-1) of the half-sample filter: the weight of each of the two
    // samples K - 1/2 - k away from the point.
    float halfTap(int k) const { return halfTaps[static_cast<size_t>(k)]; }

    // Three quarter-point filters of 2N taps, folded: the 1/4 and 3/4
    // points are mirror images, the 2/4 point is symmetric. With a and b the
    // samples under tap k and its mirror 2N - 1 - k (k < N), the 1/4 point
    // is the sum of even[k] (a + b) + odd[k] (a - b), the 3/4 point the sum
    // of even[k] (a + b) - odd[k] (a - b), the 2/4 point the sum of
    // centre[k] (a + b).
    template <int N>
    struct Folded
    {
        float even[N], odd[N], centre[N];
    };

private:
    template <int lanes>
    ZUK_ALWAYS_INLINE void run(float* left, float* right, int n);
    // Appends a run of both channels to the input buffers; returns its index.
    ZUK_ALWAYS_INLINE int appendInput(const float* l, const float* r, int count);
    void slide();

    double sampleRate = 48000.0;
    int window = 96;        // e
    int halfLength = 64;    // K
    int detectorDelay = 66; // D
    int gainLength = 37;    // e + 7 - D

    std::vector<float> halfTaps; // the K distinct taps of the 2K symmetric ones
    Folded<4> step;              // 2x to 8x, from the 8 doubled samples around
    Folded<meterTaps / 2> meter; // meter-style 4x, from the meterTaps samples around

    // The input of both channels, oldest first, in buffers that slide back
    // only when full: the run being processed and the `history` samples
    // before it are always contiguous, which serves the detector (up to 2K
    // samples back) and the e + 6-sample delay. mid[i] holds the value
    // half-way between in[i] and in[i + 1], once in[i + K] has arrived.
    std::vector<float> inL, inR, midL, midR;
    int history = 0;
    int capacity = 0; // the run must end at or before this index
    int writePos = 0; // index of the next input sample

    // The running minimum of the needed gain over the window, in blocks of
    // the window's length aligned with gainIndex: the window of a sample at
    // block index b is the rest of the previous block from b + 1 on (its
    // suffix minimum) and the current block up to b (its prefix minimum).
    std::vector<float> blockNeed; // this block's needs so far
    std::vector<float> suffixMin; // previous block's, then +inf
    std::vector<float> suffixScratch;
    float prefixMin = 1.0f;

    std::vector<float> avgRing;
    int gainIndex = 0; // position in the block and in avgRing
    double avgSum = 0.0;
    double avgScale = 1.0;
    // 1 - gain: kept as the reduction so the release keeps its precision all
    // the way back to unity.
    float reduction = 0.0f;
    float ceiling = 0.0f;
    float threshold = 0.0f;
    float releaseCoef = 0.0f;
    float keepCoef = 1.0f;     // 1 - releaseCoef
    bool releaseStill = false; // the last run left the reduction and the box sum as it found them
};
