#include "FeatureRing.h"

#include <algorithm>

void FeatureRing::clear() noexcept
{
    std::fill(values, values + capacity, 0.0f);
    count = 0;
}

void FeatureRing::push(float value) noexcept
{
    values[count % capacity] = value;
    // A run is at most 120 s of audio, but keep the count from ever wrapping.
    if (count < 0x7fffffff)
        ++count;
    else
        count = capacity + count % capacity + 1;
}

float FeatureRing::median() const noexcept
{
    const int n = held();
    if (n == 0)
        return 0.0f;
    float sorted[capacity];
    std::copy(values, values + n, sorted);
    std::sort(sorted, sorted + n);
    if (n % 2 == 1)
        return sorted[n / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5f;
}
