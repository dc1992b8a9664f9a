/*
 * Checks that the engine's audio path makes no heap calls and takes no blocking locks. The first
 * test proves that the counter notices an allocation, without which a count of zero in the second
 * would mean nothing. The second prepares everything first, then counts while it processes blocks
 * under changing settings.
 */
#include "AllocationCounter.h"
#include "DrumEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Allocation, CountingCatchesAnAllocation)
{
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "this sanitizer owns the allocator";
    alloccount::reset();
    {
        alloccount::Watch watch;
        // The volatile pointer keeps the compiler from removing the unused new and delete as a
        // pair.
        int* volatile v = new int(3);
        delete v;
    }
    // One call for new and one for delete.
    EXPECT_EQ(alloccount::heapCalls(), 2);
}

TEST(Allocation, ProcessNeverAllocates)
{
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "this sanitizer owns the allocator";
    using namespace testsig;
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(sr);
    engine->analyser().start(Mode::kick);

    // Sized for the longest block before counting starts.
    std::vector<float> l(1000), r(1000);
    Noise noise(12);
    EngineSettings s;
    alloccount::reset();
    for (int block = 0; block < 200; ++block)
    {
        alloccount::Watch watch;
        // Settings move every block so the control updates keep redesigning.
        s.trimDb = (block % 7) - 3.0f;
        s.comp1On = (block / 20) % 2 == 0;
        s.comp1.ratio = 3.0f;
        s.comp1.thresholdDb = -30.0f;
        s.comp2On = (block / 30) % 2 == 0;
        s.parallelAmount = 0.5f;
        s.widthOn = (block / 25) % 2 == 1;
        s.sideHighPassHz = 120.0f;
        s.width = 1.5f;
        s.eq.hpHz = (block / 40) % 2 ? 90.0f : 0.0f;
        s.eq.lpSlope = block % 3;
        s.eq.lpHz = 8000.0f;
        s.eq.bellGainDb[2] = float(block % 5);
        s.transientAttack = 1.0f;
        s.clipType = block % 3;
        s.mix = (block % 11) / 10.0f;
        engine->setTarget(s);
        // Lengths vary between 1 and 1000: block 0 has 1 sample, block 1 has 38 and block 27 has
        // 1000.
        const int n = 1 + (block * 37) % 1000;
        for (int i = 0; i < n; ++i)
        {
            l[size_t(i)] = noise.next();
            r[size_t(i)] = noise.next();
        }
        engine->process(l.data(), r.data(), n);
    }
    EXPECT_EQ(alloccount::heapCalls(), 0);
    EXPECT_EQ(alloccount::blockingLocks(), 0);
}
