// Real-time safety: the audio thread never allocates, frees or takes a
// blocking lock, as counted by AllocationCounter on the watched thread.
// Sanitizer builds bring their own allocator and lock interceptors, so
// there the interposition is left out and the test skips.
//
// Also measures the heap one instance holds after prepareToPlay.

#include "AllocationCounter.h"
#include "HardeningSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace hardening;

namespace
{
constexpr bool interposed = alloccount::method == alloccount::Method::allocatorAndLocks;

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

// The probes themselves: an allocation, a free and a blocking lock on the
// watched thread are all seen; on another thread they are not.
TEST(HardeningRealtime, ProbesSeeAllocationsFreesAndLocks)
{
    if (!interposed)
        GTEST_SKIP() << "sanitizer build: allocator and locks belong to the sanitizer";
    alloccount::warmUp();
    alloccount::reset();
    {
        alloccount::Watch watch;
        void* volatile p = std::malloc(64);
        std::free(p);
        // Through a volatile pointer, so the optimiser cannot elide the pair.
        int* volatile q = new int(1);
        delete q;
        std::mutex m;
        m.lock();
        m.unlock();
    }
    EXPECT_EQ(alloccount::heapCalls(), 4);
    EXPECT_EQ(alloccount::blockingLocks(), 1);

    std::thread other([] {
        void* volatile p = std::malloc(64);
        std::free(p);
    });
    other.join();
    EXPECT_EQ(alloccount::heapCalls(), 4);
}

// A few seconds of drums with every stage engaged (sub, drive, both
// compressors, width, clip, EQ, limiter) while an analysis runs, in varying
// block sizes with parameter moves between blocks, a re-preparation in the
// middle and the processor timer running on the message thread side: no
// allocation, free or blocking lock on the audio thread.
TEST(HardeningRealtime, AudioThreadNeverAllocatesFreesOrBlocks)
{
    if (!interposed)
        GTEST_SKIP() << "sanitizer build: allocator and locks belong to the sanitizer";
    alloccount::warmUp();

    ZUKProcessor p;
    engageEveryStage(p);
    testsig::Noise rng(8);
    juce::AudioBuffer<float> buffer(2, 2048);
    juce::MidiBuffer midi;
    int64_t processed = 0;
    int watchedBlocks = 0;

    for (double rate : { 48000.0, 96000.0 })
    {
        p.prepareToPlay(rate, 2048);
        Drums drums(rate);
        alloccount::reset();
        int64_t done = 0;
        while (done < static_cast<int64_t>(rate * 3.0))
        {
            const int n = rng.below(2049);
            buffer.setSize(2, n, false, false, true);
            drums.fill(buffer, n);
            {
                alloccount::Watch watch;
                p.processBlock(buffer, midi);
            }
            ++watchedBlocks;
            done += n;

            // The message thread's side: the timer starts the analysis once
            // the input is loud, and parameters move now and then.
            p.timerCallback();
            if (rng.below(8) == 0)
            {
                const char* ids[] = { "k1", "k2", "k3", "k4", "k5", "clip", "eq1g", "output", "trim", "kMix" };
                auto* param = p.parameters.getParameter(ids[rng.below(10)]);
                param->setValueNotifyingHost(static_cast<float>(rng.unit()));
            }
        }
        processed += done;
        EXPECT_EQ(alloccount::heapCalls(), 0) << rate;
        EXPECT_EQ(alloccount::blockingLocks(), 0) << rate;
    }
    EXPECT_GT(watchedBlocks, 100);
    EXPECT_GT(processed, 400000);
}

// Heap held by one instance after prepareToPlay: printed as a figure, with
// only a loose sanity bound (the rate-dependent buffers grow with the rate).
TEST(HardeningRealtime, HeapHeldByOneInstance)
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
