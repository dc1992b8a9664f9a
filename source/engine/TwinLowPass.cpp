#include "TwinLowPass.h"
#include "LoudnessSimd.h"

void TwinLowPass::setCoeffs(int lane, const BiquadCoeffs& first, const BiquadCoeffs& second)
{
    const BiquadCoeffs* c[2] = { &first, &second };
    for (int s = 0; s < 2; ++s)
    {
        b0[s][lane] = c[s]->b0;
        b1[s][lane] = c[s]->b1;
        b2[s][lane] = c[s]->b2;
        a1[s][lane] = c[s]->a1;
        a2[s][lane] = c[s]->a2;
    }
}

void TwinLowPass::reset()
{
    for (int s = 0; s < 2; ++s)
        z1[s][0] = z1[s][1] = z2[s][0] = z2[s][1] = 0.0;
}

void TwinLowPass::process(const float* in, float* lane0, float* lane1, int n)
{
    using namespace loudness;
    const Pair c0[5] = { loadPair(b0[0]), loadPair(b1[0]), loadPair(b2[0]), loadPair(a1[0]), loadPair(a2[0]) };
    const Pair c1[5] = { loadPair(b0[1]), loadPair(b1[1]), loadPair(b2[1]), loadPair(a1[1]), loadPair(a2[1]) };
    Pair s0z1 = loadPair(z1[0]), s0z2 = loadPair(z2[0]);
    Pair s1z1 = loadPair(z1[1]), s1z2 = loadPair(z2[1]);
    for (int i = 0; i < n; ++i)
    {
        const Pair x = splatPair(static_cast<double>(in[i]));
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
    }
    storePair(z1[0], s0z1);
    storePair(z2[0], s0z2);
    storePair(z1[1], s1z1);
    storePair(z2[1], s1z2);
}
