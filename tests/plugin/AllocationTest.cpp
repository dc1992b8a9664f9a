#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

// Counts every allocation made on a thread while it is being watched, so a
// test can prove that processBlock never allocates.
namespace
{
thread_local bool watching = false;
std::atomic<int> allocations { 0 };

void* countedAllocate(std::size_t size)
{
    if (watching)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct Watch
{
    Watch() { watching = true; }
    ~Watch() { watching = false; }
};
} // namespace

// ThreadSanitizer's runtime owns operator new and cannot share it; that
// build runs only the concurrency tests.
#if defined(__SANITIZE_THREAD__)
    #define ZUK_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define ZUK_COUNTS_ALLOCATIONS 0
    #endif
#endif
#ifndef ZUK_COUNTS_ALLOCATIONS
    #define ZUK_COUNTS_ALLOCATIONS 1
#endif

#if ZUK_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

TEST(ProcessorAllocation, ProcessBlockNeverAllocates)
{
    if (!ZUK_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
    ZUKProcessor p;
    p.prepareToPlay(48000.0, 1024);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 1024);

    // Parameter changes between blocks: every mode, every stage switched on,
    // and odd block sizes, so redesigns and all code paths run.
    const std::pair<const char*, float> changes[] = {
        { "mode", 0 }, { "k1", 1 }, { "k2", 1 }, { "k5", 0.8f }, { "clip", 0.7f }, { "clipType", 2 },
        { "mode", 1 }, { "s2", 1 }, { "s4", -1 }, { "eq1g", 9 }, { "eqHpSlope", 2 }, { "output", -7 },
        { "mode", 2 }, { "d1", 1 }, { "d2", 1 }, { "d4", 1 }, { "d5", -1 }, { "dMix", 0.4f }, { "trim", 6 },
    };

    int64_t t = 0;
    int round = 0;
    bool sawRun = false;
    allocations = 0;
    for (const auto& [id, value] : changes)
    {
        auto* param = p.parameters.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(value));
        for (int size : { 1024, 1, 31, 333, 0, 512 })
        {
            buffer.setSize(2, size, false, false, true);
            for (int i = 0; i < size; ++i, ++t)
            {
                const float x = static_cast<float>(0.8 * std::exp(-0.001 * static_cast<double>(t % 9000))
                                                   * std::sin(0.01 * static_cast<double>(t)));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, -x);
            }
            {
                Watch watch;
                p.processBlock(buffer, midi);
            }
            // The message thread's side: analysis runs start, finish and
            // publish, match targets are rebuilt and handed over.
            p.timerCallback();
            sawRun = sawRun || p.analysisRunning.load();
        }
        ++round;
    }
    EXPECT_EQ(round, static_cast<int>(std::size(changes)));
    EXPECT_TRUE(sawRun); // analysis runs happened on the way
    EXPECT_EQ(allocations.load(), 0);

    // The counter works: an allocation while watching is seen.
    {
        Watch watch;
        auto* probe = new int(3);
        delete probe;
    }
    EXPECT_EQ(allocations.load(), 1);
}
