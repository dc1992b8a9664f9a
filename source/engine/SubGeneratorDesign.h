#pragma once

#include "Biquad.h"

#include <algorithm>
#include <cmath>

// The designs the sub generator and its parts share.

inline float onePoleCoef(double seconds, double sampleRate)
{
    return std::exp(-1.0f / static_cast<float>(seconds * sampleRate));
}

// Section 0 or 1 of an input low-pass.
inline BiquadCoeffs inputLowPass(double sampleRate, double cutoff, int section)
{
    const double f = std::min(cutoff, 0.45 * sampleRate);
    return designBiquad(BiquadType::lowPass, sampleRate, f, section == 0 ? 0.54 : 1.31, 0.0);
}
