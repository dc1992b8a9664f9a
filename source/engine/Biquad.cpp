#include "Biquad.h"

#include <algorithm>
#include <cmath>

BiquadCoeffs designBiquad(BiquadType type, double sampleRate, double frequencyHz, double q, double gainDb)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        sampleRate = 48000.0;

    const double top = 0.45 * sampleRate;
    double f = frequencyHz;
    if (f > top)
        f = top;
    else if (!(f >= 10.0)) // also catches NaN
        f = 10.0;

    const double qq = std::isfinite(q) ? std::max(0.1, q) : 0.1;
    // No control asks for more than a few tens of dB; the limit only keeps
    // absurd requests from overflowing the shelf terms.
    const double g = std::isfinite(gainDb) ? std::clamp(gainDb, -120.0, 120.0) : 0.0;

    constexpr double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * f / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s / (2.0 * qq);
    const double A = std::pow(10.0, g / 40.0);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case BiquadType::highPass:
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::lowPass:
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = (1.0 - c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::peaking:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha / A;
            break;

        case BiquadType::lowShelf:
        {
            const double k = 2.0 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1.0) - (A - 1.0) * c + k);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - k);
            a0 = (A + 1.0) + (A - 1.0) * c + k;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - k;
            break;
        }

        case BiquadType::highShelf:
        {
            const double k = 2.0 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1.0) + (A - 1.0) * c + k);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - k);
            a0 = (A + 1.0) - (A - 1.0) * c + k;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - k;
            break;
        }
    }

    BiquadCoeffs r;
    r.b0 = b0 / a0;
    r.b1 = b1 / a0;
    r.b2 = b2 / a0;
    r.a1 = a1 / a0;
    r.a2 = a2 / a0;
    return r;
}
