#pragma once
#include "HitFeatures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Fast/slow envelope onset detector with a history ring that holds each hit
// (6 ms pre-roll, up to 300 ms after the onset). A capture is a view into
// the ring, not a copy: the ring keeps at least 1.2 s, so a capture's
// samples stay untouched for about 0.9 s after it is completed, far longer
// than its measurement takes.
class HitDetector
{
public:
    // Sizes the history and capture arrays for the rate and resets.
    void prepare(double sampleRate);

    // Back to the armed, empty state; keeps the arrays.
    void reset() noexcept;

    // Feeds one pair; true when a capture has just been completed. Inline:
    // it runs for every input sample of an analysis run.
    bool processSample(float left, float right) noexcept
    {
        if (ringMask == 0)
            return false;

        const auto slot = (std::size_t)(counter & ringMask);
        ringLeft[slot] = left;
        ringRight[slot] = right;

        const float x = std::fabs((left + right) * 0.5f);
        // Both branches' sums, then the choice: the choice is the only step
        // between one sample's envelope and the next one's products.
        fastEnv = x > fastEnv ? fastAttackIn * x + fastAttack * fastEnv : fastReleaseIn * x + fastRelease * fastEnv;
        slowEnv = x > slowEnv ? slowAttackIn * x + slowAttack * slowEnv : slowReleaseIn * x + slowRelease * slowEnv;

        // The thresholds in dB (fast above -50 dB, fast over slow by more
        // than 8 dB to trigger and by less than 3 dB to re-arm) compared as
        // level ratios: no logarithm per sample.
        const float fast = fastEnv + 1e-9f;
        const float slow = slowEnv + 1e-9f;

        const bool trigger =
            armed && fast > loudFloor && fast > slow * triggerRatio && counter - lastTrigger > minSpacing;
        if (fast < slow * rearmRatio)
            armed = true;

        if (trigger)
            return triggered();
        if (pendingOnset >= 0 && counter - pendingOnset >= captureMax)
            return reachedCaptureMax();
        ++counter;
        return false;
    }

    // Feeds pairs while they change nothing but the envelopes, the re-arming
    // and the history: stops before the first pair that would trigger or
    // reach the longest capture (processSample then takes that one), or
    // after n. Returns how many pairs it took. The same state as
    // processSample for each, with the state in registers.
    int feedQuiet(const float* left, const float* right, int n) noexcept
    {
        if (ringMask == 0)
            return 0;
        float* const histLeft = ringLeft.data();
        float* const histRight = ringRight.data();
        float fast = fastEnv, slow = slowEnv;
        bool rearmed = armed;
        int64_t at = counter;
        int i = 0;
        for (; i < n; ++i)
        {
            const auto slot = (std::size_t)(at & ringMask);
            histLeft[slot] = left[i];
            histRight[slot] = right[i];

            const float x = std::fabs((left[i] + right[i]) * 0.5f);
            const float cf = x > fast ? fastAttack : fastRelease;
            const float nextFast = (1.0f - cf) * x + cf * fast;
            const float cs = x > slow ? slowAttack : slowRelease;
            const float nextSlow = (1.0f - cs) * x + cs * slow;

            const float f = nextFast + 1e-9f;
            const float s = nextSlow + 1e-9f;
            const bool trigger = rearmed && f > loudFloor && f > s * triggerRatio && at - lastTrigger > minSpacing;
            if (trigger || (pendingOnset >= 0 && at - pendingOnset >= captureMax))
                break; // the history slot is written again, with the same sample
            fast = nextFast;
            slow = nextSlow;
            if (f < s * rearmRatio)
                rearmed = true;
            ++at;
        }
        fastEnv = fast;
        slowEnv = slow;
        armed = rearmed;
        counter = at;
        return i;
    }

    // Closes the pending hit at the current position if at least minSamples
    // of it were gathered; true when it was captured. The pending hit is
    // dropped in every case.
    bool closePending(int64_t minSamples) noexcept;

    HitCapture getCapture() const noexcept
    {
        return { ringLeft.data(), ringRight.data(), captureLength, onsetOffset, captureStart, ringMask };
    }

    int64_t getCounter() const noexcept { return counter; }
    int64_t getPendingOnset() const noexcept { return pendingOnset; }
    int getCaptureLength() const noexcept { return captureLength; }
    int getOnsetOffset() const noexcept { return onsetOffset; }
    int getPreRoll() const noexcept { return preRoll; }
    int getCaptureMax() const noexcept { return captureMax; }
    int getHistorySize() const noexcept { return (int) ringLeft.size(); }
    float getFastEnvelope() const noexcept { return fastEnv; }
    float getSlowEnvelope() const noexcept { return slowEnv; }
    bool isArmed() const noexcept { return armed; }

private:
    // -50 dB, +8 dB and +3 dB as amplitude ratios.
    static constexpr float loudFloor = 0.0031622776601683794f;
    static constexpr float triggerRatio = 2.5118864315095801f;
    static constexpr float rearmRatio = 1.4125375446227544f;

    bool triggered() noexcept;
    bool reachedCaptureMax() noexcept;
    bool capture(int64_t end) noexcept;

    double sampleRate = 48000.0;
    std::vector<float> ringLeft, ringRight;
    int32_t ringMask = 0;
    int32_t captureCapacity = 0; // captureMax + preRoll
    int64_t captureStart = 0;    // history position of the capture's first sample
    int32_t captureLength = 0;
    int32_t onsetOffset = 0;
    int64_t counter = 0;
    int64_t pendingOnset = -1;
    int64_t lastTrigger = -1000000000;
    int32_t captureMax = 0;
    int32_t preRoll = 0;
    int32_t minSpacing = 0;
    int32_t onsetLead = 0;
    float fastEnv = 0.0f, slowEnv = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    // 1 - each coefficient: the share of the new sample.
    float fastAttackIn = 1.0f, fastReleaseIn = 1.0f, slowAttackIn = 1.0f, slowReleaseIn = 1.0f;
    bool armed = true;
};
