/*
 * Turns one settings record into the coefficients of a fixed chain of eleven filter sections.
 * Bands that are off, and sections a gentler slope has no use for, become identities, so the
 * chain's length and order never change.
 */
#include "UserEq.h"

#include <algorithm>
#include <cmath>

namespace
{
struct SlopeShape
{
    // How many of the Qs are used. Each row's used Qs multiply to about 0.7071, which puts the
    // cutoff at -3 dB for every slope.
    int sections;
    double q[4];
};

// Butterworth cascades of 12, 24 and 48 dB per octave.
constexpr SlopeShape slopeShapes[3] = {
    { 1, { 0.7071068, 0.0, 0.0, 0.0 } },
    { 2, { 0.5411961, 1.306563, 0.0, 0.0 } },
    { 4, { 0.5097956, 0.6013449, 0.8999762, 2.5629154 } },
};
} // namespace

void UserEq::redesign(double sampleRate, const EqSettings& settings)
{
    designed = settings;

    const auto& hp = slopeShapes[std::clamp(settings.hpSlope, 0, 2)];
    const auto& lp = slopeShapes[std::clamp(settings.lpSlope, 0, 2)];

    for (int i = 0; i < 4; ++i)
    {
        // With hpSlope 1, sections 0 and 1 take Q 0.541 and 1.307 while 2 and 3 pass the signal
        // through.
        sections[i].setCoeffs(settings.hpHz > 0.0f && i < hp.sections
                                  ? designBiquad(BiquadType::highPass, sampleRate, settings.hpHz, hp.q[i], 0.0)
                                  : BiquadCoeffs::identity());
        sections[4 + i].setCoeffs(settings.lpHz > 0.0f && i < lp.sections
                                      ? designBiquad(BiquadType::lowPass, sampleRate, settings.lpHz, lp.q[i], 0.0)
                                      : BiquadCoeffs::identity());
    }

    for (int n = 0; n < 3; ++n)
    {
        // The absolute value lets cuts through as well as boosts.
        sections[8 + n].setCoeffs(std::fabs(settings.bellGainDb[n]) > 0.001f
                                      ? designBiquad(BiquadType::peaking, sampleRate, settings.bellHz[n],
                                                     settings.bellQ[n], settings.bellGainDb[n])
                                      : BiquadCoeffs::identity());
    }
}

void UserEq::reset()
{
    for (auto& s : sections)
        s.reset();
}
