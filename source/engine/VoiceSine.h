#pragma once

#include "LoudnessSimd.h"

#include <cmath>

// The sub voices' sine, in one form per sample and one per pair of samples
// that must stay in step, operation for operation.
namespace voiceSine
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double pi = 3.14159265358979323846;

// sin in double for any phase the voices reach; error below 1e-11, far
// under the float the voice returns.
inline double voiceSin(double x)
{
    // The voices keep their phase within about -pi..2 pi.
    if (x > pi)
        x -= twoPi;
    if (!(x >= -pi && x <= pi))
        x -= twoPi * std::floor(x * (1.0 / twoPi) + 0.5);
    if (x > 0.5 * pi)
        x = pi - x;
    else if (x < -0.5 * pi)
        x = -pi - x;
    // Taylor series to x^15, evaluated in Estrin's form (short dependency
    // chains: this runs for every voice sample).
    const double y = x * x, y2 = y * y, y4 = y2 * y2;
    const double p01 = 1.0 - y * (1.0 / 6.0);
    const double p23 = 1.0 / 120.0 - y * (1.0 / 5040.0);
    const double p45 = 1.0 / 362880.0 - y * (1.0 / 39916800.0);
    const double p67 = 1.0 / 6227020800.0 - y * (1.0 / 1307674368000.0);
    const double p = (p01 + y2 * p23) + y4 * (p45 + y2 * p67);
    return x * p;
}

// voiceSin of two phases, lane for lane the same operations as the scalar.
inline loudness::Pair voiceSin2(loudness::Pair phase)
{
    using loudness::Pair;
    using loudness::splatPair;
    const Pair piV = splatPair(pi);
    Pair x = phase > piV ? phase - splatPair(twoPi) : phase;
    const loudness::PairMask inRange = (x >= splatPair(-pi)) & (x <= piV);
    if (!(inRange[0] && inRange[1]))
    {
        // Far below -pi just after a sync: the scalar takes the floor path.
        return Pair { voiceSin(phase[0]), voiceSin(phase[1]) };
    }
    x = x > splatPair(0.5 * pi) ? piV - x : (x < splatPair(-0.5 * pi) ? splatPair(-pi) - x : x);
    const Pair y = x * x, y2 = y * y, y4 = y2 * y2;
    const auto term = [&y](double c0, double c1) { return splatPair(c0) - y * splatPair(c1); };
    const Pair p01 = term(1.0, 1.0 / 6.0);
    const Pair p23 = term(1.0 / 120.0, 1.0 / 5040.0);
    const Pair p45 = term(1.0 / 362880.0, 1.0 / 39916800.0);
    const Pair p67 = term(1.0 / 6227020800.0, 1.0 / 1307674368000.0);
    const Pair p = (p01 + y2 * p23) + y4 * (p45 + y2 * p67);
    return x * p;
}
} // namespace voiceSine
