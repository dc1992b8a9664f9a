// The display feed as the displays read it: the newest samples and the peak
// entries come back oldest first, whichever way the rings have wrapped.
#include <gtest/gtest.h>

#include "DisplayFeed.h"

#include <algorithm>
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

TEST(DisplayFeed, PublishesTheRateItWasPreparedFor)
{
    auto feed = std::make_unique<DisplayFeed>();
    EXPECT_EQ(feed->sampleRate(), 48000.0); // before any prepare
    feed->prepare(88200.0);
    EXPECT_EQ(feed->sampleRate(), 88200.0);
}
} // namespace
