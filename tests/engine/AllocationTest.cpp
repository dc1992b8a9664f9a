#include "DrumEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

// Every operator new of this test binary is counted while `counting` is set,
// so a test can prove that a stretch of code does not allocate.
namespace
{
    std::atomic<bool> counting{ false };
    std::atomic<long> allocations{ 0 };

    void* countedAlloc(std::size_t size)
    {
        if (counting.load(std::memory_order_relaxed))
            allocations.fetch_add(1, std::memory_order_relaxed);
        if (void* p = std::malloc(size ? size : 1))
            return p;
        throw std::bad_alloc();
    }
} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(Allocation, CountingCatchesAnAllocation)
{
    allocations = 0;
    counting = true;
    int* volatile v = new int(3);
    counting = false;
    delete v;
    EXPECT_EQ(allocations.load(), 1);
}

TEST(Allocation, ProcessNeverAllocates)
{
    using namespace testsig;
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings{});
    engine->prepare(sr);
    engine->analyser().start(Mode::kick);

    std::vector<float> l(1000), r(1000);
    Noise noise(12);
    EngineSettings s;
    allocations = 0;
    counting = true;
    for (int block = 0; block < 200; ++block)
    {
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
        const int n = 1 + (block * 37) % 1000;
        for (int i = 0; i < n; ++i)
        {
            l[size_t(i)] = noise.next();
            r[size_t(i)] = noise.next();
        }
        engine->process(l.data(), r.data(), n);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}
