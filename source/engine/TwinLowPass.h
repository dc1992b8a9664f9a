#pragma once

#include "Biquad.h"
#include "LoudnessSimd.h"

// The generator's 120 Hz input low-pass and the detector's 150 Hz one: two
// cascades of two sections over the same input, run as the two lanes of one
// vector. Each lane gives the bits its own StereoBiquad cascade would (the
// same operations in the same order, rounded to float between sections).
class TwinLowPass
{
public:
    void setCoeffs(int lane, const BiquadCoeffs& first, const BiquadCoeffs& second);
    void reset();

    // A +0 input leaves both lanes' states as they are and gives +0 (see
    // StereoBiquad::isAtRest); products with zero are exact, so fused or not
    // the step is the same.
    bool isAtRest() const;
    void flushTiny(); // as StereoBiquad::flushTiny, per lane

    // Filters a run; alongside(i, in[i]) runs in the same loop, so the
    // caller's own per-sample recursion overlaps the filters' (each on its
    // own is bound by the latency of its chain, not by arithmetic).
    template <typename Alongside>
    void process(const float* in, float* lane0, float* lane1, int n, Alongside&& alongside)
    {
        using namespace loudness;
        const Pair c0[5] = { loadPair(b0[0]), loadPair(b1[0]), loadPair(b2[0]), loadPair(a1[0]), loadPair(a2[0]) };
        const Pair c1[5] = { loadPair(b0[1]), loadPair(b1[1]), loadPair(b2[1]), loadPair(a1[1]), loadPair(a2[1]) };
        Pair s0z1 = loadPair(z1[0]), s0z2 = loadPair(z2[0]);
        Pair s1z1 = loadPair(z1[1]), s1z2 = loadPair(z2[1]);
        for (int i = 0; i < n; ++i)
        {
            const float xf = in[i];
            const Pair x = splatPair(static_cast<double>(xf));
            const Pair y = c0[0] * x + s0z1;
            s0z1 = (c0[1] * x - c0[3] * y) + s0z2;
            s0z2 = c0[2] * x - c0[4] * y;
            // Rounded to float between the sections, as a cascade of StereoBiquads does.
            const Pair u = roundToFloat(y);
            const Pair v = c1[0] * u + s1z1;
            s1z1 = (c1[1] * u - c1[3] * v) + s1z2;
            s1z2 = c1[2] * u - c1[4] * v;
            const FloatPair out = narrow(v);
            lane0[i] = out[0];
            lane1[i] = out[1];
            alongside(i, xf);
        }
        storePair(z1[0], s0z1);
        storePair(z2[0], s0z2);
        storePair(z1[1], s1z1);
        storePair(z2[1], s1z2);
    }

private:
    // [section][lane]
    alignas(16) double b0[2][2] = {}, b1[2][2] = {}, b2[2][2] = {}, a1[2][2] = {}, a2[2][2] = {};
    alignas(16) double z1[2][2] = {}, z2[2][2] = {};
};
