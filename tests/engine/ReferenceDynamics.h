/*
 * Two stages turn each stereo sample into a level in dB, derive one smoothed gain from it and
 * multiply both channels by that gain, so the stereo image stays put. Their state carries over
 * between calls, so samples must arrive in order, one call each. The compressor's settings are
 * fixed at construction, while the shaper takes new ones through redesign without losing its
 * state.
 */
#pragma once

// Sample-by-sample references for the dynamics stages, written the plain way
// (library log10 and pow, the coefficient picked before the step), for the
// tests to hold the stages' run forms against.

#include "EngineSettings.h"

#include <algorithm>
#include <cmath>

// processSerial and processParallel both advance the same detector through nextGain, so each
// compressor in a chain needs its own instance.
class ReferenceCompressor
{
public:
    ReferenceCompressor(double rate, const CompressorSettings& s, bool snapMakeup)
    {
        const float sr = static_cast<float>(rate);
        thresholdDb = s.thresholdDb;
        ratio = s.ratio;
        kneeDb = s.kneeDb;
        rmsMs = s.rmsMs;
        // The share of the old value kept per sample: 2 ms at 48 kHz is 96 samples, giving
        // exp(-1/96), about 0.990. The 0.01 ms floor keeps a zero time from dividing by zero.
        attackCoef = std::exp(-1.0f / (std::max(0.01f, s.attackMs) * 0.001f * sr));
        releaseCoef = std::exp(-1.0f / (std::max(0.01f, s.releaseMs) * 0.001f * sr));
        // Unlike the two above, this is the share of the new value taken in.
        rmsCoef = rmsMs > 0.0f ? 1.0f - std::exp(-1.0f / (rmsMs * 0.001f * sr)) : 1.0f;
        makeupTarget = std::pow(10.0f, s.makeupDb / 20.0f);
        if (snapMakeup)
            makeup = makeupTarget;
    }

    void processSerial(float& left, float& right)
    {
        const float g = nextGain(left, right);
        left *= g;
        right *= g;
    }

    // The compressed signal is added to the full dry one: with g 0.5 and amount 0.6 the output is
    // 1.3 times the input.
    void processParallel(float& left, float& right, float parallelAmount)
    {
        const float g = nextGain(left, right);
        left = left + left * g * parallelAmount;
        right = right + right * g * parallelAmount;
    }

    float gainReductionDb() const { return reductionDb; }

private:
    // Returns the reduction as a positive number of dB. Ratio 4 gives slope 0.75, and ratios below
    // 1 count as 1, which means no reduction. With a 6 dB knee, x = 3 gives 0.75 * 36 / 12 = 2.25,
    // exactly where the straight line starts. A zero knee returns early, before the division by w.
    float staticReductionDb(float levelDb) const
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
            const float t = x + w * 0.5f;
            return slope * t * t / (2.0f * w);
        }
        return x * slope;
    }

    float nextGain(float left, float right)
    {
        float level;
        if (rmsMs > 0.0f)
        {
            meanSquare += ((left * left + right * right) * 0.5f - meanSquare) * rmsCoef;
            level = 10.0f * std::log10(meanSquare + 1.0e-12f);
        }
        else
        {
            // Both detectors bottom out at -120 dB in silence, as the small offsets keep log10
            // away from zero.
            level = 20.0f * std::log10(std::max(std::fabs(left), std::fabs(right)) + 1.0e-6f);
        }
        const float value = staticReductionDb(level);
        const float c = value > reductionDb ? attackCoef : releaseCoef;
        reductionDb = (1.0f - c) * value + c * reductionDb;
        // A fixed step per sample, whatever the rate: about 37% of the distance remains after 250
        // samples.
        makeup += (makeupTarget - makeup) * 0.004f;
        return std::pow(10.0f, -reductionDb / 20.0f) * makeup;
    }

    float thresholdDb, ratio, kneeDb, rmsMs;
    float attackCoef, releaseCoef, rmsCoef, makeupTarget;
    float meanSquare = 0.0f;
    float reductionDb = 0.0f;
    float makeup = 1.0f;
};

class ReferenceTransientShaper
{
public:
    explicit ReferenceTransientShaper(double rate)
    {
        const float sr = static_cast<float>(rate);
        fastAttack = onePole(0.0005f, sr);
        fastRelease = onePole(0.025f, sr);
        slowAttack = onePole(0.018f, sr);
        slowRelease = onePole(0.18f, sr);
        smoothing = onePole(0.0004f, sr);
    }

    void redesign(const EngineSettings& s)
    {
        attack = s.transientAttack;
        sustain = s.transientSustain;
        maxBoostDb = s.transientMaxBoostDb;
        maxCutDb = s.transientMaxCutDb;
    }

    void process(float& left, float& right)
    {
        // The -100 dB floor equals the followers' starting value, so leading silence opens no gap
        // between them.
        const float v = std::max(20.0f * std::log10(std::max(std::fabs(left), std::fabs(right)) + 1.0e-6f), -100.0f);
        const float fa = v > fastDb ? fastAttack : fastRelease;
        const float sa = v > slowDb ? slowAttack : slowRelease;
        fastDb = (1.0f - fa) * v + fa * fastDb;
        slowDb = (1.0f - sa) * v + sa * slowDb;

        // The followers have already moved by here, so they stay current while the shaper rests.
        // The samples pass unmultiplied.
        if (attack == 0.0f && sustain == 0.0f && std::fabs(gainDb) < 1.0e-4f)
        {
            gainDb = 0.0f;
            return;
        }
        // Each side of the difference counts at most 12 dB.
        const float d = fastDb - slowDb;
        // A fast level above the slow one drives attack, one below drives sustain: d = 20 with
        // attack 0.8 gives 12 * 0.8 = 9.6 dB.
        float target = std::min(12.0f, std::max(d, 0.0f)) * attack + std::min(12.0f, std::max(-d, 0.0f)) * sustain;
        // maxCutDb is a positive figure: sustain -2 can ask for -24 dB, which a limit of 18 holds
        // at -18.
        target = target > maxBoostDb ? maxBoostDb : std::max(target, -maxCutDb);
        gainDb = (1.0f - smoothing) * target + smoothing * gainDb;
        const float g = std::pow(10.0f, gainDb / 20.0f);
        left *= g;
        right *= g;
    }

    float currentGainDb() const { return gainDb; }

private:
    static float onePole(float seconds, float sr) { return std::exp(-1.0f / (seconds * sr)); }

    float fastAttack, fastRelease, slowAttack, slowRelease, smoothing;
    float attack = 0.0f, sustain = 0.0f, maxBoostDb = 12.0f, maxCutDb = 18.0f;
    float fastDb = -100.0f, slowDb = -100.0f, gainDb = 0.0f;
};
