/*
 * Counts heap calls and blocking lock calls by standing in for the functions that make them: each
 * replacement notes the call, then forwards it to the real one. ZUK_ALLOCATION_COUNTING picks the
 * set: 2 replaces C allocator and lock functions, 1 replaces operator new and delete, and
 * otherwise neither set is compiled and the counts stay zero. Whether a call counts depends on a
 * flag held per thread, while the two totals are shared by the process. A test calls warmUp, then
 * reset, holds a Watch around the code under test and reads the totals afterwards.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if ZUK_ALLOCATION_COUNTING == 2
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#endif

namespace
{
// A plain thread-local flag (no constructor): safe to read inside malloc.
thread_local bool watched = false;
// Relaxed increments lose no count but order no other memory, so join or otherwise synchronise
// with a watched thread before reading its final total.
std::atomic<int> heapCount { 0 };
std::atomic<int> lockCount { 0 };

[[maybe_unused]] inline void noteHeap()
{
    // Testing the flag first keeps unwatched threads from touching the shared counter.
    if (watched)
        heapCount.fetch_add(1, std::memory_order_relaxed);
}

[[maybe_unused]] inline void noteLock()
{
    if (watched)
        lockCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace alloccount
{
// The two stores are separate, so reset while no watched thread is running; otherwise a call may
// fall between them.
void reset()
{
    heapCount = 0;
    lockCount = 0;
}

int heapCalls() { return heapCount.load(); }
int blockingLocks() { return lockCount.load(); }

// The flag is no depth count: an inner Watch would end counting for the outer one. The destructor
// clears the flag of the thread it runs on, so destroy a Watch where it was made.
Watch::Watch() { watched = true; }
Watch::~Watch() { watched = false; }

// The first call through a forwarder runs its dlsym lookup, so each lock is taken once here,
// uncontended.
void warmUp()
{
#if ZUK_ALLOCATION_COUNTING == 2
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    pthread_rwlock_rdlock(&l);
    // The read lock must go before the write lock is asked for, or this thread would wait on
    // itself.
    pthread_rwlock_unlock(&l);
    pthread_rwlock_wrlock(&l);
    pthread_rwlock_unlock(&l);
    sem_t s;
    // Starting at 1 lets the sem_wait below return at once.
    sem_init(&s, 0, 1);
    sem_wait(&s);
    sem_destroy(&s);
#endif
}
} // namespace alloccount

#if ZUK_ALLOCATION_COUNTING == 2
// The C allocator, interposed: operator new and delete end here too.
extern "C"
{
    // glibc's allocator under its internal names. Forwarding to these avoids both recursion into
    // the replacements and a dlsym lookup, which may itself allocate.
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
        // One call counts once, even when the block moves.
        noteHeap();
        return __libc_realloc(p, size);
    }
    void free(void* p)
    {
        // Freeing null does nothing, so it is not counted.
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
        // Failure is reported by the return value, and *out is left as it was.
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    // Blocking lock calls, forwarded to the next definition (libc). The
    // forwarders are looked up before any test watches a thread.
    using LockFn = int (*)(void*);
    using CondWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*);

    // RTLD_NEXT searches the objects loaded after this one, so the lookup does not find the
    // replacement itself.
    static LockFn nextLock(const char* name) { return reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, name)); }

    int pthread_mutex_lock(pthread_mutex_t* m)
    {
        // Resolved once, on the first call. On a watched thread, whatever the lookup allocates
        // would be added to heapCount.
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
        // Counts the call, whether or not it has to wait.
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
#elif ZUK_ALLOCATION_COUNTING == 1
// Every form of operator new and delete, so that none is left to the
// sanitizer's own (which would see a mismatched pair).
namespace
{
// malloc(0) may return null, which would look like a failure here, so a size of 0 asks for 1 byte.
void* counted(std::size_t size)
{
    noteHeap();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align)
{
    noteHeap();
    const std::size_t a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 20 bytes at alignment 16 give 35 / 16 * 16 = 32.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

// Memory from malloc and aligned_alloc both goes back through free, so every delete form can end
// here and ignore its size and alignment.
void release(void* p) noexcept
{
    if (p != nullptr)
        noteHeap();
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAligned(size, a); }
// The nothrow forms must turn bad_alloc into null, since an exception leaving a noexcept function
// ends the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return counted(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return counted(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAligned(size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAligned(size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
// The nothrow deletes run when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
#endif
