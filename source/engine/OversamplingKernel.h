#pragma once

#include "LoudnessSimd.h"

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

// Both channels of one 4x stage in polyphase form, with the 32-sample dry
// delay that matches it. Per input pair: upsample() gives the four
// interpolated values per channel, the caller shapes them, downsample()
// takes them back to the base rate.
//
// Every fourth tap of the kernel (other than the centre) is a zero of the
// sinc; in float they come out below 1e-17 and are left out, which changes
// results far below float rounding. Interpolation phase 0 is then the
// centre tap alone, and the decimator never needs the newest shaped values.
class StereoOversampler
{
public:
    static constexpr int latency = 32;

    StereoOversampler();

    void clear();

    // Writes (left, right) into the dry delay and returns the pair of 32
    // samples ago in dryLeft, dryRight.
    ZUK_ALWAYS_INLINE void delayDry(float left, float right, float& dryLeft, float& dryRight)
    {
        dryL[dryIndex] = left;
        dryR[dryIndex] = right;
        dryIndex = dryIndex == dryLength - 1 ? 0 : dryIndex + 1;
        dryLeft = dryL[dryIndex];
        dryRight = dryR[dryIndex];
    }

    // Pushes one input pair; returns the four 4x values of the left channel
    // in lanes 0..3 and of the right in lanes 4..7, gain 4 restored.
    template <typename P>
    ZUK_ALWAYS_INLINE typename P::V upsample(float left, float right)
    {
        using V = typename P::V;
        upPos = upPos == 0 ? histLength - 1 : upPos - 1;
        const V x = P::pair(left, right);
        P::store(upHist[upPos], x);
        P::store(upHist[upPos + histLength], x);
        const float(*w)[8] = upHist + upPos;
        V a0 = P::load(upCoef[0]) * P::load(w[0]);
        V a1 = P::load(upCoef[1]) * P::load(w[1]);
        V a2 = P::load(upCoef[2]) * P::load(w[2]);
        V a3 = P::load(upCoef[3]) * P::load(w[3]);
        for (int m = 4; m < histLength; m += 4)
        {
            a0 += P::load(upCoef[m]) * P::load(w[m]);
            a1 += P::load(upCoef[m + 1]) * P::load(w[m + 1]);
            a2 += P::load(upCoef[m + 2]) * P::load(w[m + 2]);
            a3 += P::load(upCoef[m + 3]) * P::load(w[m + 3]);
        }
        return (a0 + a1) + (a2 + a3);
    }

    // The decimated pair for this sample, from the shaped values of the
    // previous 32 samples (call before pushShaped for this sample).
    template <typename P>
    ZUK_ALWAYS_INLINE void downsample(float& left, float& right) const
    {
        using V = typename P::V;
        const float(*w)[8] = downHist + downPos;
        V a0 = P::load(downCoef[0]) * P::load(w[0]);
        V a1 = P::load(downCoef[1]) * P::load(w[1]);
        V a2 = P::load(downCoef[2]) * P::load(w[2]);
        V a3 = P::load(downCoef[3]) * P::load(w[3]);
        for (int m = 4; m < histLength; m += 4)
        {
            a0 += P::load(downCoef[m]) * P::load(w[m]);
            a1 += P::load(downCoef[m + 1]) * P::load(w[m + 1]);
            a2 += P::load(downCoef[m + 2]) * P::load(w[m + 2]);
            a3 += P::load(downCoef[m + 3]) * P::load(w[m + 3]);
        }
        const V s = (a0 + a1) + (a2 + a3);
        left = P::sumLeft(s);
        right = P::sumRight(s);
    }

    // Stores this sample's four shaped values per channel (lanes as upsample).
    template <typename P>
    ZUK_ALWAYS_INLINE void pushShaped(typename P::V y)
    {
        downPos = downPos == 0 ? histLength - 1 : downPos - 1;
        P::store(downHist[downPos], y);
        P::store(downHist[downPos + histLength], y);
    }

    // Direct access for tests: upCoef[m][j] multiplies the input m samples
    // ago for phase j; downCoef[i][j] multiplies phase j of i + 1 samples ago.
    static constexpr int histLength = 32;
    static constexpr int dryLength = latency + 1;

private:
    alignas(32) float upCoef[histLength][8];
    alignas(32) float downCoef[histLength][8];
    // Histories written twice (at pos and pos + length) so that the newest
    // 32 entries are always one contiguous run starting at pos.
    alignas(32) float upHist[2 * histLength][8];
    alignas(32) float downHist[2 * histLength][8];
    int upPos = 0;
    int downPos = 0;
    float dryL[dryLength];
    float dryR[dryLength];
    int dryIndex = 0;
};
