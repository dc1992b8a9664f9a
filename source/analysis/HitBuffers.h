#pragma once
#include "AlignedBuffer.h"
#include "PitchPoint.h"

// The work buffers of one analysed hit: its mono samples, their low-passed
// copy and the pitch tracker's periods. Allocated on construction.
struct HitBuffers
{
    static constexpr int capacity = 65536; // samples of one analysed hit
    static constexpr int maxPoints = 64;

    AlignedBuffer<float> mono { capacity };
    AlignedBuffer<float> filtered { capacity };
    PitchPoint points[maxPoints];
};
