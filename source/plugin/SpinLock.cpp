/*
 * Holds the lock as one atomic int, 0 free and 1 taken; the acquire in tryLock pairs with the
 * release in unlock, so each holder sees what the previous one wrote.
 */
#include "SpinLock.h"
#include <thread>

bool SpinLock::tryLock() noexcept
{
    int expected = 0;
    return state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void SpinLock::lock() noexcept
{
    if (tryLock())
        return;

    for (int i = 0; i < 20; ++i)
        if (tryLock())
            return;

    while (!tryLock())
        std::this_thread::yield();
}

void SpinLock::unlock() noexcept { state.exchange(0, std::memory_order_release); }
