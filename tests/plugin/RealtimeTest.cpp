// Real-time safety: the audio thread never allocates, frees or takes a
// blocking lock, as counted by AllocationCounter on the watched thread.
// Sanitizer builds bring their own allocator and lock interceptors, so
// there the interposition is left out and the test skips.
//
// Also measures the heap one instance holds after prepareToPlay.

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace processortest;

namespace
{
constexpr bool interposed = alloccount::method == alloccount::Method::allocatorAndLocks;

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

// The probes themselves: an allocation and its free on the watched thread
// are seen, and where the C allocator and the locks are interposed, so are
// malloc, free and a blocking lock; on another thread nothing is.
TEST(Realtime, ProbesSeeAllocationsFreesAndLocks)
{
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "ThreadSanitizer build: the allocator belongs to the sanitizer";
    alloccount::warmUp();
    alloccount::reset();
    {
        alloccount::Watch watch;
        // Through a volatile pointer, so the optimiser cannot elide the pair.
        int* volatile q = new int(1);
        delete q;
    }
    EXPECT_EQ(alloccount::heapCalls(), 2);

    if (interposed)
    {
        alloccount::reset();
        {
            alloccount::Watch watch;
            void* volatile p = std::malloc(64);
            std::free(p);
            std::mutex m;
            m.lock();
            m.unlock();
        }
        EXPECT_EQ(alloccount::heapCalls(), 2);
        EXPECT_EQ(alloccount::blockingLocks(), 1);
    }

    alloccount::reset();
    std::thread other(
        []
        {
            void* volatile p = std::malloc(64);
            std::free(p);
            int* volatile q = new int(1);
            delete q;
        });
    other.join();
    EXPECT_EQ(alloccount::heapCalls(), 0);
}

// At two rates, with a re-preparation between them and the processor timer
// running on the message thread's side: first a few seconds of drums with
// every stage engaged (sub, drive, both compressors, width, clip, EQ,
// limiter) while an analysis runs, in random block sizes with parameter
// moves between blocks; then every mode in turn with the stages it switches
// on, each change followed by blocks of 1024, 1, 31, 333, 0 and 512 samples.
// No allocation, free or blocking lock on the audio thread.
TEST(Realtime, AudioThreadNeverAllocatesFreesOrBlocks)
{
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "ThreadSanitizer build: the allocator belongs to the sanitizer";
    alloccount::warmUp();

    const std::pair<const char*, float> changes[] = {
        { "mode", 0 },      { "k1", 1 },      { "k2", 1 },      { "k5", 0.8f }, { "clip", 0.7f },
        { "clipType", 2 },  { "mode", 1 },    { "s2", 1 },      { "s4", -1 },   { "eq1g", 9 },
        { "eqHpSlope", 2 }, { "output", -7 }, { "mode", 2 },    { "d1", 1 },    { "d2", 1 },
        { "d4", 1 },        { "d5", -1 },     { "dMix", 0.4f }, { "trim", 6 },
    };

    ZUKProcessor p;
    testsig::Noise rng(8);
    juce::AudioBuffer<float> buffer(2, 2048);
    juce::MidiBuffer midi;
    int64_t processed = 0;
    int watchedBlocks = 0;
    bool sawRun = false;

    for (double rate : { 48000.0, 96000.0 })
    {
        engageEveryStage(p);
        p.prepareToPlay(rate, 2048);
        Drums drums(rate);
        const auto play = [&](int n)
        {
            buffer.setSize(2, n, false, false, true);
            drums.fill(buffer, n);
            {
                alloccount::Watch watch;
                p.processBlock(buffer, midi);
            }
            ++watchedBlocks;
            processed += n;
            // The blocks themselves start the analysis once the input is
            // loud, finish and publish it, and install rebuilt match targets.
            sawRun = sawRun || p.analysisRunning.load();
        };

        alloccount::reset();
        const int64_t end = processed + static_cast<int64_t>(rate * 3.0);
        while (processed < end)
        {
            play(rng.below(2049));
            if (rng.below(8) == 0)
            {
                const char* ids[] = { "k1", "k2", "k3", "k4", "k5", "clip", "eq1g", "output", "trim", "kMix" };
                auto* param = p.parameters.getParameter(ids[rng.below(10)]);
                param->setValueNotifyingHost(static_cast<float>(rng.unit()));
            }
        }
        EXPECT_EQ(alloccount::heapCalls(), 0) << rate;
        EXPECT_EQ(alloccount::blockingLocks(), 0) << rate;

        for (const auto& [id, value] : changes)
        {
            setParameter(p, id, value);
            auto* param = p.parameters.getParameter(id);
            ASSERT_NEAR(param->convertFrom0to1(param->getValue()), value, 1e-4f) << id;
            for (int n : { 1024, 1, 31, 333, 0, 512 })
                play(n);
            // Checked after every change, so a failure names the setting
            // that brought the call in.
            EXPECT_EQ(alloccount::heapCalls(), 0) << rate << ", after " << id << " = " << value;
            EXPECT_EQ(alloccount::blockingLocks(), 0) << rate << ", after " << id << " = " << value;
        }
    }
    EXPECT_TRUE(sawRun);
    EXPECT_GT(watchedBlocks, 100);
    EXPECT_GT(processed, 400000);
}

// Heap held by one instance after prepareToPlay: printed as a figure, with
// only a loose sanity bound (the rate-dependent buffers grow with the rate).
TEST(Realtime, HeapHeldByOneInstance)
{
    if (!interposed)
        GTEST_SKIP() << "sanitizer build: mallinfo does not see the sanitizer's heap";
    for (double rate : { 48000.0, 192000.0 })
    {
        const size_t before = heapInUse();
        auto p = std::make_unique<ZUKProcessor>();
        const size_t constructed = heapInUse();
        p->prepareToPlay(rate, 512);
        const size_t prepared = heapInUse();
        std::printf("[ figures  ] heap after construction %zu bytes, after prepareToPlay(%.0f) %zu bytes\n",
                    constructed - before, rate, prepared - before);
        ::testing::Test::RecordProperty(rate < 100000.0 ? "heapBytes48k" : "heapBytes192k",
                                        std::to_string(prepared - before));
        EXPECT_GT(prepared, before);
        EXPECT_LT(prepared - before, size_t { 64 } << 20);
    }
}
