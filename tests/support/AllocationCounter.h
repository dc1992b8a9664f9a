#pragma once
// Counts the heap calls (allocations and frees) and the blocking lock calls
// a watched thread makes, so a test can show that a stretch of code never
// allocates, frees or blocks. AllocationCounter.cpp is linked once into each
// test binary that uses it: it takes over the allocator for the whole binary.

#include <cstddef>

// How this build can count. Sanitizer runtimes bring their own allocator
// and interceptors: under AddressSanitizer only operator new and delete can
// be taken over, under ThreadSanitizer nothing.
#if defined(__SANITIZE_THREAD__)
#define ZUK_ALLOCATION_COUNTING 0
#elif defined(__SANITIZE_ADDRESS__)
#define ZUK_ALLOCATION_COUNTING 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZUK_ALLOCATION_COUNTING 0
#elif __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ZUK_ALLOCATION_COUNTING 1
#endif
#endif
#ifndef ZUK_ALLOCATION_COUNTING
#if defined(__GLIBC__)
#define ZUK_ALLOCATION_COUNTING 2
#else
#define ZUK_ALLOCATION_COUNTING 1
#endif
#endif

namespace alloccount
{
enum class Method
{
    none,              // nothing is counted: tests that need counts skip
    newAndDelete,      // operator new and delete, every form
    allocatorAndLocks, // the C allocator (where operator new and delete end) and the blocking lock calls
};

inline constexpr Method method = ZUK_ALLOCATION_COUNTING == 2 ? Method::allocatorAndLocks
    : ZUK_ALLOCATION_COUNTING == 1                            ? Method::newAndDelete
                                                              : Method::none;

// Counts made on watched threads since the last reset.
void reset();
int heapCalls();
int blockingLocks();

// Counts the constructing thread's calls while in scope (not nested).
class Watch
{
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

// Resolves the lock forwarders; call outside any watch (the lookup itself
// may allocate).
void warmUp();
} // namespace alloccount
