// The display feed as the displays read it: the newest samples and the peak
// entries come back oldest first, whichever way the rings have wrapped.
#include <gtest/gtest.h>

#include "DisplayFeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Writes `count` samples, left = value, right = value + 1, values counting up from `first`.
void writeRamp(DisplayFeed& feed, float first, int count)
{
    std::vector<float> left((size_t) count), right((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        left[(size_t) i] = first + (float) i;
        right[(size_t) i] = first + (float) i + 1.0f;
    }
    feed.write(left.data(), right.data(), count);
}

TEST(DisplayFeed, TheNewestOutputComesBackOldestFirstAcrossTheWrap)
{
    constexpr int size = DisplayFeed::historySize;
    // Write positions before the reads: short of the end, on it, and past it twice over.
    const struct
    {
        int written, read;
    } cases[] = { { 100, 100 }, { size - 3, 10 }, { size, size }, { 2 * size + 5, 4096 }, { 7, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        auto feed = std::make_unique<DisplayFeed>();
        feed->prepare(48000.0);
        for (int done = 0; done < c.written; done += 1000)
            writeRamp(*feed, (float) done, std::min(c.written - done, 1000));
        EXPECT_EQ(feed->historyWritePos.load(), c.written % size);

        std::vector<float> newest((size_t) c.read);
        feed->copyNewestOutput(newest.data(), c.read);
        for (int i = 0; i < c.read; ++i)
            ASSERT_EQ(newest[(size_t) i], (float) (c.written - c.read + i) + 0.5f) << i; // mean of the pair
    }
}

TEST(DisplayFeed, PeakEntriesComeBackOldestFirstAcrossTheWrap)
{
    auto feed = std::make_unique<DisplayFeed>();
    feed->prepare((double) DisplayFeed::peakHistorySize); // four seconds over the entries: four samples each
    constexpr int entries = DisplayFeed::peakHistorySize;
    const int total = entries + 10;
    for (int e = 0; e < total; ++e)
    {
        const float level = (float) (e + 1) / (float) (total + 1);
        const float left[] = { 0.0f, -level, 0.5f * level, 0.0f };
        const float right[] = { 0.25f * level, 0.0f, 0.0f, -0.5f * level };
        feed->write(left, right, 4);
    }
    EXPECT_EQ(feed->peakWritePos.load(), total % entries);

    std::vector<float> peaks((size_t) entries);
    feed->copyPeaksOldestFirst(peaks.data());
    for (int k = 0; k < entries; ++k)
        ASSERT_EQ(peaks[(size_t) k], (float) (total - entries + k + 1) / (float) (total + 1)) << k;
}

// The feed's rings as the per-sample rule fills them, for comparison.
struct ReferenceFeed
{
    std::vector<float> history = std::vector<float>(DisplayFeed::historySize, 0.0f);
    std::vector<float> peaks = std::vector<float>(DisplayFeed::peakHistorySize, 0.0f);
    int historyPos = 0, peakPos = 0, holdCount = 0, perPeak;
    float hold = 0.0f;

    explicit ReferenceFeed(int samplesPerPeak) : perPeak(samplesPerPeak) {}

    void write(const float* left, const float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            history[(size_t) historyPos] = (left[i] + right[i]) * 0.5f;
            historyPos = (historyPos + 1) % DisplayFeed::historySize;
            hold = std::max(hold, std::max(std::abs(left[i]), std::abs(right[i])));
            if (++holdCount >= perPeak)
            {
                peaks[(size_t) peakPos] = hold;
                peakPos = (peakPos + 1) % DisplayFeed::peakHistorySize;
                hold = 0.0f;
                holdCount = 0;
            }
        }
    }
};

TEST(DisplayFeed, SilenceLeavesTheSameRingsAsThePerSampleRule)
{
    // Blocks: a length and what fills it. Long silences let the rings fill
    // with +0 (where the feed stops storing); a -0 block and a signal after
    // the silence must still land.
    enum Fill
    {
        signal,
        zero,
        negativeZero
    };
    struct Block
    {
        int length;
        Fill fill;
    };
    const std::vector<std::vector<Block>> cases = {
        { { 300, signal }, { 250000, zero }, { 17, signal }, { 9000, zero } },
        { { 256, signal }, { 250000, zero }, { 256, negativeZero }, { 250000, zero }, { 1, signal } },
        { { 40000, zero }, { 5, zero }, { 333, signal } },
        { { 1000, signal }, { 250000, zero }, { 100, zero }, { 3, zero }, { 2000, signal }, { 250000, zero } },
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE(c);
        auto feed = std::make_unique<DisplayFeed>();
        feed->prepare(48000.0);
        ReferenceFeed reference(188); // 48 kHz: four seconds over 1024 entries
        float value = 0.01f;
        for (const auto& b : cases[c])
        {
            // Host blocks of 256 and a remainder.
            for (int done = 0; done < b.length;)
            {
                const int n = std::min(256, b.length - done);
                std::vector<float> l((size_t) n), r((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    value = value > 0.9f ? 0.01f : value + 0.013f;
                    l[(size_t) i] = b.fill == signal ? value : b.fill == zero ? 0.0f : -0.0f;
                    r[(size_t) i] = b.fill == signal ? -0.5f * value : b.fill == zero ? 0.0f : -0.0f;
                }
                feed->write(l.data(), r.data(), n);
                reference.write(l.data(), r.data(), n);
                done += n;
            }
        }
        EXPECT_EQ(feed->historyWritePos.load(), reference.historyPos);
        EXPECT_EQ(feed->peakWritePos.load(), reference.peakPos);
        std::vector<float> history(DisplayFeed::historySize), peaks(DisplayFeed::peakHistorySize);
        for (size_t i = 0; i < history.size(); ++i)
            history[i] = feed->outputHistory[i].load();
        for (size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = feed->peakHistory[i].load();
        EXPECT_EQ(0, std::memcmp(history.data(), reference.history.data(), history.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(peaks.data(), reference.peaks.data(), peaks.size() * sizeof(float)));
    }
}

TEST(DisplayFeed, PublishesTheRateItWasPreparedFor)
{
    auto feed = std::make_unique<DisplayFeed>();
    EXPECT_EQ(feed->sampleRate(), 48000.0); // before any prepare
    feed->prepare(88200.0);
    EXPECT_EQ(feed->sampleRate(), 88200.0);
}
} // namespace
