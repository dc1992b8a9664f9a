// The analyser runs on the audio thread: once prepared, nothing it does may
// allocate, free or block.
#include "AllocationCounter.h"
#include "HitAnalyser.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
TEST(HitAnalyser, RunsWithoutAllocatingOncePrepared)
{
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "this sanitizer owns the allocator";
    const double rate = 48000.0;
    std::vector<std::pair<double, std::vector<float>>> hits;
    for (int i = 0; i < 6; ++i)
        hits.push_back({ 0.05 + 0.3 * i,
                         i % 2 ? testsig::snareHit(rate, 200.0, 700.0, 0.05, 0.5, 3)
                               : testsig::sweepKick(rate, 120.0, 50.0, 0.04, 0.3, 0.8, 0.1) });
    const auto x = testsig::arrange(rate, 2.0, hits);
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);

    // The counter itself works: two allocations and their two frees (through
    // a volatile pointer, so the optimiser cannot elide them).
    alloccount::reset();
    {
        alloccount::Watch watch;
        std::vector<float>* volatile probe = new std::vector<float>(16);
        delete probe;
    }
    ASSERT_EQ(alloccount::heapCalls(), 4);

    for (const Mode mode : allModes)
    {
        alloccount::reset();
        AnalysisSummary s;
        {
            alloccount::Watch watch;
            a->start(mode);
            for (size_t k = 0; k < x.size(); ++k)
            {
                a->processSample(x[k], x[k]);
                if (k % 2400 == 0)
                {
                    volatile float p = a->progress();
                    const AnalysisSummary partial = a->makeSummary();
                    (void) p;
                    (void) partial;
                }
            }
            a->finish();
            s = a->makeSummary();
        }
        EXPECT_EQ(alloccount::heapCalls(), 0) << "mode " << modeIndex(mode);
        EXPECT_EQ(alloccount::blockingLocks(), 0) << "mode " << modeIndex(mode);
        EXPECT_GE(s.hitCount, 5) << "mode " << modeIndex(mode);
    }
}
} // namespace
