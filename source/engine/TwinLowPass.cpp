/*
 * Loads, clears and tests the state of two filter cascades that lie side by side, one per lane.
 * The header's vector loop runs both lanes together, while the code here treats each on its own.
 */
#include "TwinLowPass.h"

#include <cmath>
#include <cstring>

// The states are left alone, so the lane carries on from its history.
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

bool TwinLowPass::isAtRest() const
{
    for (int lane = 0; lane < 2; ++lane)
    {
        double x = 0.0;
        for (int s = 0; s < 2; ++s)
        {
            // One scalar step of the header's recursion with +0 in. Comparing bits, not values,
            // tells -0 from +0.
            const double y = b0[s][lane] * x + z1[s][lane];
            const double n1 = (b1[s][lane] * x - a1[s][lane] * y) + z2[s][lane];
            const double n2 = b2[s][lane] * x - a2[s][lane] * y;
            const float out = static_cast<float>(y), zero = 0.0f;
            if (std::memcmp(&out, &zero, sizeof out) != 0 || std::memcmp(&n1, &z1[s][lane], sizeof n1) != 0
                || std::memcmp(&n2, &z2[s][lane], sizeof n2) != 0)
                return false;
            x = out;
        }
    }
    return true;
}

void TwinLowPass::flushTiny()
{
    for (int lane = 0; lane < 2; ++lane)
    {
        // A lane is cleared only when all four of its states are below 1e-30; a NaN fails the test
        // and stays.
        bool tiny = true;
        for (int s = 0; s < 2; ++s)
            tiny = tiny && std::fabs(z1[s][lane]) < 1e-30 && std::fabs(z2[s][lane]) < 1e-30;
        if (!tiny)
            continue;
        for (int s = 0; s < 2; ++s)
        {
            if (z1[s][lane] != 0.0)
                z1[s][lane] = 0.0;
            if (z2[s][lane] != 0.0)
                z2[s][lane] = 0.0;
        }
    }
}
