#include "EqMapping.h"

#include <algorithm>
#include <cmath>

namespace
{
// Round to nearest with ties to even, as every choice index is read.
int choiceIndex(float raw, int maxIndex)
{
    if (!std::isfinite(raw))
        return 0;
    const float r = std::nearbyint(std::clamp(raw, -1.0e6f, 1.0e6f));
    return std::clamp(static_cast<int>(r), 0, maxIndex);
}

bool switchOn(float raw) { return raw > 0.5f; }
} // namespace

EqSettings makeEqSettings(const EqParameterValues& v)
{
    EqSettings s;
    // A high-pass parked at the bottom of its range, or a low-pass at the
    // top, is off even when switched on.
    s.hpHz = (v.hp > 20.5f && switchOn(v.hpOn)) ? v.hp : 0.0f;
    s.lpHz = (v.lp < 19900.0f && switchOn(v.lpOn)) ? v.lp : 0.0f;
    s.hpSlope = choiceIndex(v.hpSlope, 2);
    s.lpSlope = choiceIndex(v.lpSlope, 2);
    for (int n = 0; n < 3; ++n)
    {
        s.bellHz[n] = v.bellFreq[n];
        s.bellGainDb[n] = switchOn(v.bellOn[n]) ? v.bellGain[n] : 0.0f;
        s.bellQ[n] = v.bellQ[n];
    }
    return s;
}
