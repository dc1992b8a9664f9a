#include "TwinLowPass.h"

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
