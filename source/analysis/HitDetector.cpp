/*
 * Turns onsets in the sample stream into captures and keeps the history ring they point into.
 * prepare must run before samples are fed: it sizes the ring and the time constants, and while the
 * ring mask is 0 the feeding calls do nothing. An onset stays pending until the next onset, the
 * maximum length or closePending ends it; capture then notes its place in the ring without copying
 * samples.
 */
#include "HitDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
float onePole(double sampleRate, float seconds) { return std::exp(-1.0f / ((float) sampleRate * seconds)); }
} // namespace

void HitDetector::prepare(double rate)
{
    sampleRate = rate;

    // The size is rounded up to a power of two so that a position maps to its slot with a mask: 48
    // kHz wants 57600 samples and gets 65536, mask 65535.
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
    zeroStart = zeroEnd = -1;
}

void HitDetector::skipSilence(int n) noexcept
{
    if (n <= 0 || ringMask == 0)
        return;
    // Samples were fed since the last skip, or this is the first one, so the known zero run starts
    // afresh here.
    if (counter != zeroEnd)
        zeroStart = counter;
    const int64_t size = (int64_t) ringMask + 1;
    // Slots already known to be zero are left alone: with 65000 of 65536 zeroed, n = 1000 writes
    // 536.
    const int64_t writes = std::min<int64_t>(n, std::max<int64_t>(0, size - (counter - zeroStart)));
    const auto first = (std::size_t) (counter & ringMask);
    const auto head = (std::size_t) std::min<int64_t>(writes, size - (int64_t) first);
    std::fill_n(ringLeft.begin() + (std::ptrdiff_t) first, head, 0.0f);
    std::fill_n(ringRight.begin() + (std::ptrdiff_t) first, head, 0.0f);
    std::fill_n(ringLeft.begin(), (std::size_t) writes - head, 0.0f);
    std::fill_n(ringRight.begin(), (std::size_t) writes - head, 0.0f);
    counter += n;
    zeroEnd = counter;
}

bool HitDetector::triggered() noexcept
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

bool HitDetector::reachedCaptureMax() noexcept
{
    const bool result = capture(pendingOnset + captureMax);
    ++counter;
    pendingOnset = -1;
    return result;
}

bool HitDetector::closePending(int64_t minSamples) noexcept
{
    if (pendingOnset < 0)
        return false;
    // capture reads pendingOnset, so it has to run before the onset is cleared.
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
