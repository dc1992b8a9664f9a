#pragma once

#include "Biquad.h"

// The generator's 120 Hz input low-pass and the detector's 150 Hz one: two
// cascades of two sections over the same input, run as the two lanes of one
// vector. Each lane gives the bits its own StereoBiquad cascade would (the
// same operations in the same order, rounded to float between sections).
class TwinLowPass
{
public:
    void setCoeffs(int lane, const BiquadCoeffs& first, const BiquadCoeffs& second);
    void reset();
    void process(const float* in, float* lane0, float* lane1, int n);

private:
    // [section][lane]
    alignas(16) double b0[2][2] = {}, b1[2][2] = {}, b2[2][2] = {}, a1[2][2] = {}, a2[2][2] = {};
    alignas(16) double z1[2][2] = {}, z2[2][2] = {};
};
