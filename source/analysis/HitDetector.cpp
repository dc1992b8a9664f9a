#include "HitDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
float onePole(double sampleRate, float seconds)
{
    return std::exp(-1.0f / ((float) sampleRate * seconds));
}

// -50 dB, +8 dB and +3 dB as amplitude ratios.
const float loudFloor = (float) std::pow(10.0, -50.0 / 20.0);
const float triggerRatio = (float) std::pow(10.0, 8.0 / 20.0);
const float rearmRatio = (float) std::pow(10.0, 3.0 / 20.0);
} // namespace

void HitDetector::prepare(double rate)
{
    sampleRate = rate;

    const int historyWanted = std::max(1, (int) (sampleRate * 1.2));
    int historySize = 1;
    while (historySize < historyWanted)
        historySize *= 2;
    ringLeft.assign((std::size_t) historySize, 0.0f);
    ringRight.assign((std::size_t) historySize, 0.0f);
    ringMask = historySize - 1;

    captureMax = (int) (sampleRate * 0.3);
    preRoll = (int) (sampleRate * 0.006);
    minSpacing = (int) (sampleRate * 0.04);
    onsetLead = (int) (sampleRate * 0.0005);
    captureCapacity = captureMax + preRoll;

    fastAttack = onePole(sampleRate, 0.0002f);
    fastRelease = onePole(sampleRate, 0.006f);
    slowAttack = onePole(sampleRate, 0.02f);
    slowRelease = onePole(sampleRate, 0.04f);

    reset();
}

void HitDetector::reset() noexcept
{
    counter = 0;
    pendingOnset = -1;
    lastTrigger = -1000000000;
    captureStart = 0;
    captureLength = 0;
    onsetOffset = 0;
    fastEnv = 0.0f;
    slowEnv = 0.0f;
    armed = true;
}

bool HitDetector::processSample(float left, float right) noexcept
{
    if (ringLeft.empty())
        return false;

    const auto slot = (std::size_t) (counter & ringMask);
    ringLeft[slot] = left;
    ringRight[slot] = right;

    const float x = std::fabs((left + right) * 0.5f);
    const float cf = x > fastEnv ? fastAttack : fastRelease;
    fastEnv = (1.0f - cf) * x + cf * fastEnv;
    const float cs = x > slowEnv ? slowAttack : slowRelease;
    slowEnv = (1.0f - cs) * x + cs * slowEnv;

    // The thresholds in dB (fast above -50 dB, fast over slow by more than
    // 8 dB to trigger and by less than 3 dB to re-arm) compared as level
    // ratios: no logarithm per sample.
    const float fast = fastEnv + 1e-9f;
    const float slow = slowEnv + 1e-9f;

    const bool trigger = armed && fast > loudFloor && fast > slow * triggerRatio && counter - lastTrigger > minSpacing;
    if (fast < slow * rearmRatio)
        armed = true;

    if (trigger)
    {
        armed = false;
        const int64_t onset = std::max<int64_t>(0, counter - onsetLead);
        bool result = false;
        // The pending hit ends where the new hit's pre-roll begins.
        if (pendingOnset >= 0)
            result = capture(onset - preRoll);
        pendingOnset = onset;
        lastTrigger = counter;
        ++counter;
        return result;
    }

    if (pendingOnset >= 0 && counter - pendingOnset >= captureMax)
    {
        const bool result = capture(pendingOnset + captureMax);
        ++counter;
        pendingOnset = -1;
        return result;
    }

    ++counter;
    return false;
}

bool HitDetector::closePending(int64_t minSamples) noexcept
{
    if (pendingOnset < 0)
        return false;
    const bool result = counter - pendingOnset >= minSamples && capture(counter);
    pendingOnset = -1;
    return result;
}

bool HitDetector::capture(int64_t end) noexcept
{
    const int64_t start = std::max<int64_t>(0, pendingOnset - preRoll);
    const int64_t n = std::min<int64_t>(captureCapacity, end - start);
    if (n < preRoll + 8)
        return false;

    captureStart = start;
    onsetOffset = (int32_t) (pendingOnset - start);
    captureLength = (int32_t) n;
    return true;
}
