#pragma once

// The sub generator's elapsed-sample counters stop here: they only need to
// exceed their thresholds, and must never wrap however long the stream runs.
constexpr int sampleCounterLimit = 1000000000;

inline void countUp(int& counter)
{
    if (counter < sampleCounterLimit)
        ++counter;
}
