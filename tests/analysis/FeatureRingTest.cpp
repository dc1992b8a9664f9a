#include "FeatureRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The median rule over a list of values: middle value, or the mean of the
// two middle ones for an even count; 0 when empty.
float medianOf(std::vector<float> v)
{
    if (v.empty())
        return 0.0f;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

// Distinct values in a scrambled order, so that the oldest hits are neither
// the smallest nor the largest.
float valueOfHit(int i) { return static_cast<float>((i * 37) % 101) - 50.0f; }
} // namespace

// Past 64 hits the oldest values are overwritten and the median is the one
// of the latest 64; the push count goes on counting.
TEST(FeatureRing, KeepsTheLatestSixtyFourHits)
{
    for (int pushes : { 0, 1, 2, 63, 64, 65, 100, 128, 129, 300 })
    {
        FeatureRing ring;
        std::vector<float> pushed;
        for (int i = 0; i < pushes; ++i)
        {
            ring.push(valueOfHit(i));
            pushed.push_back(valueOfHit(i));
        }
        const std::vector<float> latest(pushed.end() - std::min<std::ptrdiff_t>(pushes, 64), pushed.end());
        EXPECT_EQ(ring.pushCount(), pushes);
        EXPECT_EQ(ring.held(), std::min(pushes, 64));
        EXPECT_EQ(ring.median(), medianOf(latest)) << pushes << " pushes";
    }
}

// 64 loud hits, then quiet ones: each quiet hit replaces exactly one loud
// one, the oldest.
TEST(FeatureRing, EachNewHitReplacesTheOldest)
{
    FeatureRing ring;
    for (int i = 0; i < 64; ++i)
        ring.push(1000.0f);
    for (int i = 0; i < 32; ++i)
        ring.push(-1.0f);
    EXPECT_EQ(ring.median(), (1000.0f - 1.0f) * 0.5f); // 32 of each
    ring.push(-1.0f);
    EXPECT_EQ(ring.median(), -1.0f); // 31 loud, 33 quiet
    for (int i = 0; i < 31; ++i)
        ring.push(-1.0f);
    ring.push(7.0f); // the first quiet hit goes: nothing loud is left
    EXPECT_EQ(ring.median(), -1.0f);
    EXPECT_EQ(ring.pushCount(), 129);

    ring.clear();
    EXPECT_EQ(ring.pushCount(), 0);
    EXPECT_EQ(ring.median(), 0.0f);
}
