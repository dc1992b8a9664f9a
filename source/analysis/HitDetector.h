#pragma once
#include "HitFeatures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// What every caller does to a sample before the detector hears it: one bad
// sample must not poison a whole run's statistics.
inline float sanitiseSample(float x) noexcept
{
    constexpr float limit = 1.0e6f;
    if (std::fabs(x) <= limit)
        return x;
    if (x > 0.0f)
        return limit;
    if (x < 0.0f)
        return -limit;
    return 0.0f; // NaN
}

// Every pair is +0 in both channels (a -0 counts as sound: it is stored as
// it came). No early exit, so the test runs in vectors.
inline bool allPositiveZero(const float* left, const float* right, int n) noexcept
{
    uint32_t any = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        any |= l | r;
    }
    return any == 0;
}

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
        record(counter, left, right);
        follow(left, right, fastEnv, slowEnv);
        const Levels v = levels(fastEnv, slowEnv);
        const bool trigger = triggers(v, armed, counter);
        armed = armed || rearms(v);
        if (trigger)
            return triggered();
        if (captureFull(counter))
            return reachedCaptureMax();
        ++counter;
        return false;
    }

    // Feeds pairs while they change nothing but the envelopes, the re-arming
    // and the history: stops before the first pair that would trigger or
    // fill a capture (processSample then takes that one), or after n.
    // Returns how many pairs it took. The same steps as processSample, with
    // the state in registers.
    int feedQuiet(const float* left, const float* right, int n) noexcept
    {
        if (ringMask == 0)
            return 0;
        float fast = fastEnv, slow = slowEnv;
        bool rearmed = armed;
        int64_t at = counter;
        int i = 0;
        for (; i < n; ++i)
        {
            record(at, left[i], right[i]);
            float nextFast = fast, nextSlow = slow;
            follow(left[i], right[i], nextFast, nextSlow);
            const Levels v = levels(nextFast, nextSlow);
            if (triggers(v, rearmed, at) || captureFull(at))
                break; // the history slot is written again, with the same pair
            fast = nextFast;
            slow = nextSlow;
            rearmed = rearmed || rearms(v);
            ++at;
        }
        fastEnv = fast;
        slowEnv = slow;
        armed = rearmed;
        counter = at;
        return i;
    }

    // At rest: both envelopes at +0, armed, no hit pending. A +0 pair then
    // changes nothing but the history slot it is written to and the count.
    bool isResting() const noexcept
    {
        return ringMask != 0 && fastEnv == 0.0f && slowEnv == 0.0f && !std::signbit(fastEnv) && !std::signbit(slowEnv)
            && armed && pendingOnset < 0;
    }

    // n +0 pairs at rest: what processSample would leave, without the per
    // pair steps. Once a silence has covered the whole history, nothing is
    // written.
    void skipSilence(int n) noexcept;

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

    // The steps of one pair, shared by processSample and feedQuiet.
    void record(int64_t at, float left, float right) noexcept
    {
        const auto slot = (std::size_t)(at & ringMask);
        ringLeft[slot] = left;
        ringRight[slot] = right;
    }

    // The envelopes after the pair: each attacks while the mono level is
    // above it and releases otherwise.
    void follow(float left, float right, float& fast, float& slow) const noexcept
    {
        const float x = std::fabs((left + right) * 0.5f);
        const float cf = x > fast ? fastAttack : fastRelease;
        fast = (1.0f - cf) * x + cf * fast;
        const float cs = x > slow ? slowAttack : slowRelease;
        slow = (1.0f - cs) * x + cs * slow;
    }

    // The thresholds in dB (fast above -50 dB, fast over slow by more than
    // 8 dB to trigger and by less than 3 dB to re-arm) are compared as level
    // ratios: no logarithm per sample.
    struct Levels
    {
        float fast, slow;
    };
    static Levels levels(float fast, float slow) noexcept { return { fast + 1e-9f, slow + 1e-9f }; }
    bool triggers(Levels v, bool isArmed, int64_t at) const noexcept
    {
        return isArmed && v.fast > loudFloor && v.fast > v.slow * triggerRatio && at - lastTrigger > minSpacing;
    }
    static bool rearms(Levels v) noexcept { return v.fast < v.slow * rearmRatio; }
    bool captureFull(int64_t at) const noexcept { return pendingOnset >= 0 && at - pendingOnset >= captureMax; }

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
    // The history from zeroStart up to zeroEnd holds +0 (skipSilence's own
    // writes, contiguous while counter stays at zeroEnd).
    int64_t zeroStart = -1, zeroEnd = -1;
    float fastEnv = 0.0f, slowEnv = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    bool armed = true;
};
