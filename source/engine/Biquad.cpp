/*
 * Computes second-order filter coefficients and runs a chain of stereo sections in place over two
 * channels. The chain works on short interleaved runs, passing up to four neighbouring sections at
 * a time through one loop. Sections that would change nothing are left out, but only where the
 * output stays the same bit for bit. Each section's z1 and z2 carry its state from run to run and
 * from call to call, so audio has to arrive in order.
 */
#include "Biquad.h"
#include "LoudnessSimd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Bad input is replaced, not reported. At 48 kHz the frequency is held between 10 Hz and 21600 Hz,
// which keeps sin(w) above zero, and q is at least 0.1; alpha is therefore positive and finite,
// and a0 can be divided by.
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
    // The square root of the linear gain: +6 dB gives about 1.413, and a peak reaches A * A, about
    // 1.995, at its centre. At 0 dB A is 1, and the numerators of the peaking and shelf types
    // equal their denominators.
    const double A = std::pow(10.0, g / 40.0);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case BiquadType::highPass:
            // The three b terms add up to zero, so a constant input is removed entirely.
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::lowPass:
            // At a constant input both sums are 2 * (1 - c), a gain of exactly one.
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
    // Dividing by a0 lets the filter loop do without it. a1 and a2 keep their sign here, and the
    // loop subtracts them.
    r.b0 = b0 / a0;
    r.b1 = b1 / a0;
    r.b2 = b2 / a0;
    r.a1 = a1 / a0;
    r.a2 = a2 / a0;
    return r;
}

bool StereoBiquad::stateIsClear() const
{
    // +0 exactly: a -0 state could turn a +0 input into -0.
    std::uint64_t bits[4];
    std::memcpy(&bits[0], z1, sizeof z1);
    std::memcpy(&bits[2], z2, sizeof z2);
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
}

bool StereoBiquad::isAtRest(int channels) const
{
    for (int c = 0; c < channels; ++c)
    {
        // Feeds one zero sample to a copy, so the real state is untouched. If the output is +0 and
        // the state comes back bit for bit, further silence can only repeat that step. A NaN state
        // fails the first comparison.
        StereoBiquad next = *this;
        const float y = next.process(c, 0.0f), zero = 0.0f;
        if (std::memcmp(&y, &zero, sizeof y) != 0 || std::memcmp(&next.z1[c], &z1[c], sizeof(double)) != 0
            || std::memcmp(&next.z2[c], &z2[c], sizeof(double)) != 0)
            return false;
    }
    return true;
}

void StereoBiquad::flushTiny()
{
    constexpr double tiny = 1e-30;
    // All or nothing: a single state of 1e-30 or more, or a NaN, in either channel leaves both
    // channels as they are.
    for (int c = 0; c < 2; ++c)
        if (!(std::fabs(z1[c]) < tiny && std::fabs(z2[c]) < tiny))
            return;
    for (int c = 0; c < 2; ++c)
    {
        if (z1[c] != 0.0)
            z1[c] = 0.0;
        if (z2[c] != 0.0)
            z2[c] = 0.0;
    }
}

namespace
{
constexpr int cascadeRun = 64;

// True when some sample is -0, inf or NaN.
bool hasSpecialSample(const float* interleaved, int n)
{
    std::uint32_t special = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t b;
        std::memcpy(&b, &interleaved[i], sizeof b);
        // -0 is matched exactly; inf and NaN are the values whose exponent bits are all set. The
        // loop has no early exit and gathers the results with OR.
        special |=
            static_cast<std::uint32_t>(b == 0x80000000u) | static_cast<std::uint32_t>((b & 0x7f800000u) == 0x7f800000u);
    }
    return special != 0;
}
} // namespace

struct CascadeKernel
{
    // Up to four sections per pass over the run: their recurrences overlap,
    // and their states stay in registers. One lane per channel.
    template <int N>
    static void run(StereoBiquad* const* s, float* buf, int n)
    {
        using namespace loudness;
        // Local copies of coefficients and state. The sections themselves hold old state until the
        // loop at the end stores it back, so nothing may read them in between.
        Pair b0[N], b1[N], b2[N], a1[N], a2[N], z1[N], z2[N];
        for (int k = 0; k < N; ++k)
        {
            const BiquadCoeffs& c = s[k]->coeffs;
            b0[k] = splatPair(c.b0);
            b1[k] = splatPair(c.b1);
            b2[k] = splatPair(c.b2);
            a1[k] = splatPair(c.a1);
            a2[k] = splatPair(c.a2);
            z1[k] = loadPair(s[k]->z1);
            z2[k] = loadPair(s[k]->z2);
        }
        for (int i = 0; i < n; ++i)
        {
            FloatPair f;
            std::memcpy(&f, buf + 2 * i, sizeof f);
            Pair x = widen(f);
            Pair y = x;
            // Unrolled, so that the states stay in registers.
#pragma GCC unroll 4
            for (int k = 0; k < N; ++k)
            {
                // Same operations in the same order as process(); each
                // section's output is a float.
                if (k > 0)
                    x = roundToFloat(y);
                y = b0[k] * x + z1[k];
                z1[k] = (b1[k] * x - a1[k] * y) + z2[k];
                z2[k] = b2[k] * x - a2[k] * y;
            }
            f = narrow(y);
            std::memcpy(buf + 2 * i, &f, sizeof f);
        }
        for (int k = 0; k < N; ++k)
        {
            storePair(s[k]->z1, z1[k]);
            storePair(s[k]->z2, z2[k]);
        }
    }

    static void runGroup(StereoBiquad* const* s, int numInGroup, float* buf, int n)
    {
        // A group of 0 falls to the default and does nothing, which processCascade() relies on for
        // its last call.
        switch (numInGroup)
        {
            case 1: run<1>(s, buf, n); break;
            case 2: run<2>(s, buf, n); break;
            case 3: run<3>(s, buf, n); break;
            case 4: run<4>(s, buf, n); break;
            default: break;
        }
    }
};

// Works through the block in runs of up to 64 frames: a count of 150 becomes 64, 64 and 22.
// Sections are applied in array order, and a count of zero or less leaves everything unchanged.
void StereoBiquad::processCascade(StereoBiquad* sections, int numSections, float* left, float* right, int count)
{
    alignas(16) float buf[2 * cascadeRun];
    while (count > 0)
    {
        const int n = count < cascadeRun ? count : cascadeRun;
        for (int i = 0; i < n; ++i)
        {
            buf[2 * i] = left[i];
            buf[2 * i + 1] = right[i];
        }

        StereoBiquad* group[4];
        int inGroup = 0;
        // Whether the run as it stands holds a special sample: known once
        // scanned, until a group changes the run again.
        int special = -1;
        for (int k = 0; k < numSections; ++k)
        {
            StereoBiquad& s = sections[k];
            // Tested again for each run, so a section can drop out as soon as its state has become
            // exactly zero.
            if (s.isIdentity() && s.stateIsClear())
            {
                // The check needs this section's real input.
                if (inGroup > 0)
                {
                    CascadeKernel::runGroup(group, inGroup, buf, n);
                    inGroup = 0;
                    special = -1;
                }
                if (special < 0)
                    special = hasSpecialSample(buf, 2 * n) ? 1 : 0;
                // Skipping is exact only for ordinary samples. Running the section would turn -0
                // into +0 when the +0 state is added, and inf times a zero coefficient would leave
                // NaN in the state, so such runs go through the filter.
                if (special == 0)
                    continue;
            }
            group[inGroup++] = &s;
            if (inGroup == 4)
            {
                CascadeKernel::runGroup(group, inGroup, buf, n);
                inGroup = 0;
                special = -1;
            }
        }
        // Runs the one to three sections still waiting, if there are any, before the samples are
        // copied back.
        CascadeKernel::runGroup(group, inGroup, buf, n);

        for (int i = 0; i < n; ++i)
        {
            left[i] = buf[2 * i];
            right[i] = buf[2 * i + 1];
        }
        left += n;
        right += n;
        count -= n;
    }
}
