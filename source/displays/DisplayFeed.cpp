/*
 * Passes audio to the displays without locks, through one ring of mono samples and one of peaks.
 * write() stores a block's values, publishes each new position with release order and then raises
 * the block count; the copy functions load a position with acquire order and read from there. Once
 * both rings hold only +0, silent blocks go to writeSilence(), which moves the positions alone.
 * The hold values and zero counts are plain members, so prepare() and write() must not overlap.
 */
#include "DisplayFeed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

void DisplayFeed::prepare(double sampleRate) noexcept
{
    peakHold = 0.0f;
    peakHoldCount = 0;
    // 1024 peak entries span four seconds of audio.
    const double perPeak = std::nearbyint(sampleRate * 4.0 / peakHistorySize);
    // At 44.1 kHz, 176400 / 1024 = 172.3 gives 172 samples per entry. The fallback of 1 also
    // catches a zero, negative or NaN rate, because writeSilence() divides by this value.
    samplesPerPeak = perPeak >= 1.0 ? static_cast<int>(std::min(perPeak, 1.0e6)) : 1;

    publishedSampleRate.store(sampleRate, std::memory_order_release);

    // Reads every cache line of the rings, so the first block after
    // prepare finds them mapped and cached.
    float sum = 0.0f;
    for (size_t i = 0; i < outputHistory.size(); i += 16)
        sum += outputHistory[i].load(std::memory_order_relaxed);
    for (size_t i = 0; i < peakHistory.size(); i += 16)
        sum += peakHistory[i].load(std::memory_order_relaxed);
    touched = sum;
}

namespace
{
// Every sample of both channels is +0 (a -0 would store -0).
bool allPositiveZero(const float* left, const float* right, int n) noexcept
{
    // Working on the bits tells -0 from +0, which compare equal as floats: the sign bit alone
    // makes the result nonzero.
    std::uint32_t any = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        any |= l | r;
    }
    return any == 0;
}
} // namespace

void DisplayFeed::write(const float* left, const float* right, int numSamples) noexcept
{
    const bool silent = numSamples > 0 && allPositiveZero(left, right, numSamples);
    // peakHold must be zero too, or the entry still being gathered would lose the peak of an
    // earlier, louder block.
    if (silent && zeroSamples >= historySize && zeroPeaks >= peakHistorySize && peakHold == 0.0f)
    {
        writeSilence(numSamples);
        return;
    }

    const int w = historyWritePos.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
        outputHistory[static_cast<size_t>((w + i) & (historySize - 1))].store((left[i] + right[i]) * 0.5f,
                                                                              std::memory_order_relaxed);
    historyWritePos.store((w + numSamples) & (historySize - 1), std::memory_order_release);
    zeroSamples = silent ? std::min(zeroSamples + numSamples, historySize) : 0;

    int p = peakWritePos.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        peakHold = std::max(peakHold, std::max(std::abs(left[i]), std::abs(right[i])));
        if (++peakHoldCount >= samplesPerPeak)
        {
            peakHistory[static_cast<size_t>(p)].store(peakHold, std::memory_order_relaxed);
            zeroPeaks = peakHold == 0.0f ? std::min(zeroPeaks + 1, peakHistorySize) : 0;
            p = (p + 1) % peakHistorySize;
            peakHold = 0.0f;
            peakHoldCount = 0;
        }
    }
    peakWritePos.store(p, std::memory_order_release);
    writes.fetch_add(1, std::memory_order_acq_rel);
}

void DisplayFeed::writeSilence(int numSamples) noexcept
{
    // The stores would put +0 over +0: only the positions and the peak
    // entry's count move, as the loops in write() would move them.
    const int w = historyWritePos.load(std::memory_order_relaxed);
    historyWritePos.store((w + numSamples) & (historySize - 1), std::memory_order_release);
    // With 172 samples per entry, 100 held and 512 new samples give 612: three entries are
    // finished and 96 samples count towards the next.
    const int held = peakHoldCount + numSamples;
    const int p = peakWritePos.load(std::memory_order_relaxed);
    peakWritePos.store((p + (held / samplesPerPeak) % peakHistorySize) % peakHistorySize, std::memory_order_release);
    peakHoldCount = held % samplesPerPeak;
    writes.fetch_add(1, std::memory_order_acq_rel);
}

void DisplayFeed::copyNewestOutput(float* dest, int count) const noexcept
{
    const int pos = historyWritePos.load(std::memory_order_acquire);
    // The mask wraps negative indices as well, as historySize is a power of two: pos 10 and count
    // 100 start at -90 & 8191 = 8102.
    for (int i = 0; i < count; ++i)
        dest[i] =
            outputHistory[static_cast<size_t>((pos + i - count) & (historySize - 1))].load(std::memory_order_relaxed);
}

void DisplayFeed::copyPeaksOldestFirst(float* dest) const noexcept
{
    // The write position holds the oldest entry, being the next one to be overwritten.
    const int p = peakWritePos.load(std::memory_order_acquire);
    for (int k = 0; k < peakHistorySize; ++k)
        dest[k] = peakHistory[static_cast<size_t>((p + k) & (peakHistorySize - 1))].load(std::memory_order_relaxed);
}
