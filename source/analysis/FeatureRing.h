#pragma once
#include <cstdint>

// The per-hit values of one feature: the latest 64 hits of a run.
class FeatureRing
{
public:
    static constexpr int capacity = 64;

    void clear() noexcept;
    void push(float value) noexcept;

    // Median of the held values (the mean of the two middle ones for an even
    // count); 0 when empty.
    float median() const noexcept;

    int32_t pushCount() const noexcept { return count; }
    int held() const noexcept { return count < capacity ? (int) count : capacity; }

private:
    float values[capacity] {};
    int32_t count = 0;
};
