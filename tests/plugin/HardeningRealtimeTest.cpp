// Real-time safety: the audio thread never allocates, frees or takes a
// blocking lock. This binary interposes the C allocator (malloc, calloc,
// realloc, free and the aligned forms; operator new and delete end there
// too) and the blocking pthread lock calls, and counts them on the thread
// that is being watched. Sanitizer builds bring their own allocator and lock
// interceptors, so there the interposition is left out and the test skips.
//
// Also measures the heap one instance holds after prepareToPlay.

#include "HardeningSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define ZUK_INTERPOSE 0
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define ZUK_INTERPOSE 0
    #endif
#endif
#if !defined(ZUK_INTERPOSE) && defined(__GLIBC__)
    #define ZUK_INTERPOSE 1
#endif
#ifndef ZUK_INTERPOSE
    #define ZUK_INTERPOSE 0
#endif

namespace
{
// Plain thread-local flag (no constructor): safe to read inside malloc.
thread_local bool watched = false;
std::atomic<int> heapCalls { 0 };
std::atomic<int> blockingLocks { 0 };

inline void noteHeap()
{
    if (watched)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

inline void noteLock()
{
    if (watched)
        blockingLocks.fetch_add(1, std::memory_order_relaxed);
}

struct Watch
{
    Watch() { watched = true; }
    ~Watch() { watched = false; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};
} // namespace

#if ZUK_INTERPOSE
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void __libc_free(void*);
    void* __libc_memalign(size_t, size_t);

    void* malloc(size_t size)
    {
        noteHeap();
        return __libc_malloc(size);
    }
    void* calloc(size_t count, size_t size)
    {
        noteHeap();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, size_t size)
    {
        noteHeap();
        return __libc_realloc(p, size);
    }
    void free(void* p)
    {
        if (p != nullptr)
            noteHeap();
        __libc_free(p);
    }
    void* memalign(size_t alignment, size_t size)
    {
        noteHeap();
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteHeap();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        noteHeap();
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    // Blocking lock calls, forwarded to the next definition (libc). The
    // forwarders are looked up before any test watches a thread.
    using LockFn = int (*)(void*);
    using CondWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*);

    static LockFn nextLock(const char* name)
    {
        return reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, name));
    }

    int pthread_mutex_lock(pthread_mutex_t* m)
    {
        static const auto next = nextLock("pthread_mutex_lock");
        noteLock();
        return next(m);
    }
    int pthread_rwlock_rdlock(pthread_rwlock_t* l)
    {
        static const auto next = nextLock("pthread_rwlock_rdlock");
        noteLock();
        return next(l);
    }
    int pthread_rwlock_wrlock(pthread_rwlock_t* l)
    {
        static const auto next = nextLock("pthread_rwlock_wrlock");
        noteLock();
        return next(l);
    }
    int sem_wait(sem_t* s)
    {
        static const auto next = nextLock("sem_wait");
        noteLock();
        return next(s);
    }
    int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
    {
        static const auto next = reinterpret_cast<CondWaitFn>(dlsym(RTLD_NEXT, "pthread_cond_wait"));
        noteLock();
        return next(c, m);
    }
}
#endif

using namespace hardening;

namespace
{
// Resolves the lock forwarders outside any watch (dlsym may allocate).
void warmUp()
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    pthread_rwlock_rdlock(&l);
    pthread_rwlock_unlock(&l);
    pthread_rwlock_wrlock(&l);
    pthread_rwlock_unlock(&l);
    sem_t s;
    sem_init(&s, 0, 1);
    sem_wait(&s);
    sem_destroy(&s);
}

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
    if (!ZUK_INTERPOSE)
        GTEST_SKIP() << "sanitizer build: allocator and locks belong to the sanitizer";
    warmUp();
    heapCalls = 0;
    blockingLocks = 0;
    {
        Watch watch;
        void* volatile p = std::malloc(64);
        std::free(p);
        // Through a volatile pointer, so the optimiser cannot elide the pair.
        int* volatile q = new int(1);
        delete q;
        std::mutex m;
        m.lock();
        m.unlock();
    }
    EXPECT_EQ(heapCalls.load(), 4);
    EXPECT_EQ(blockingLocks.load(), 1);

    std::thread other([] {
        void* volatile p = std::malloc(64);
        std::free(p);
    });
    other.join();
    EXPECT_EQ(heapCalls.load(), 4);
}

// A few seconds of drums with every stage engaged (sub, drive, both
// compressors, width, clip, EQ, limiter) while an analysis runs, in varying
// block sizes with parameter moves between blocks, a re-preparation in the
// middle and the processor timer running on the message thread side: no
// allocation, free or blocking lock on the audio thread.
TEST(HardeningRealtime, AudioThreadNeverAllocatesFreesOrBlocks)
{
    if (!ZUK_INTERPOSE)
        GTEST_SKIP() << "sanitizer build: allocator and locks belong to the sanitizer";
    warmUp();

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
        heapCalls = 0;
        blockingLocks = 0;
        int64_t done = 0;
        while (done < static_cast<int64_t>(rate * 3.0))
        {
            const int n = rng.below(2049);
            buffer.setSize(2, n, false, false, true);
            drums.fill(buffer, n);
            {
                Watch watch;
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
        EXPECT_EQ(heapCalls.load(), 0) << rate;
        EXPECT_EQ(blockingLocks.load(), 0) << rate;
    }
    EXPECT_GT(watchedBlocks, 100);
    EXPECT_GT(processed, 400000);
}

// Heap held by one instance after prepareToPlay: printed as a figure, with
// only a loose sanity bound (the rate-dependent buffers grow with the rate).
TEST(HardeningRealtime, HeapHeldByOneInstance)
{
    if (!ZUK_INTERPOSE)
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
