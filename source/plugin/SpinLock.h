#pragma once
#include <atomic>

// A tiny lock for data shared between the audio thread and the message
// thread. The audio thread only ever calls tryLock (one attempt, never
// waits); other threads call lock, which spins briefly and then yields its
// time slice between attempts.
class SpinLock
{
public:
    bool tryLock() noexcept;
    void lock() noexcept;
    void unlock() noexcept;

    bool isLocked() const noexcept { return state.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<int> state { 0 };
};
