#pragma once

#include "Biquad.h"

#include <cmath>
#include <cstring>

// The generator's output high-pass: StereoBiquad's arithmetic on one
// channel, with its state in view so silence into a resting filter can be
// skipped.
struct MonoBiquad
{
    BiquadCoeffs coeffs;
    double z1 = 0.0, z2 = 0.0;

    float process(float in)
    {
        const double x = in;
        const double y = coeffs.b0 * x + z1;
        z1 = coeffs.b1 * x - coeffs.a1 * y + z2;
        z2 = coeffs.b2 * x - coeffs.a2 * y;
        return static_cast<float>(y);
    }

    // A +0 input gives +0 and leaves the state as it is, bit for bit (then
    // every further +0 input does too).
    bool isAtRest() const
    {
        MonoBiquad next = *this;
        const float y = next.process(0.0f), zero = 0.0f;
        return std::memcmp(&y, &zero, sizeof y) == 0 && std::memcmp(&next.z1, &z1, sizeof z1) == 0
            && std::memcmp(&next.z2, &z2, sizeof z2) == 0;
    }

    // As StereoBiquad::flushTiny.
    void flushTiny()
    {
        if (!(std::fabs(z1) < 1e-30 && std::fabs(z2) < 1e-30))
            return;
        if (z1 != 0.0)
            z1 = 0.0;
        if (z2 != 0.0)
            z2 = 0.0;
    }
};
