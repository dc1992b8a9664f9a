/*
 * Computes the spectrum of N real samples through a complex transform of half the size. The
 * constructor fills the tables; begin scatters the input into the work arrays, the passes combine
 * them in place, and the spectrum readers separate the result into real-input bins. Passes must
 * run once each in ascending order, since each builds on the blocks left by the one before.
 * Results are not scaled by N: eight ones give a DC bin of 8 and a power of 64.
 */
#include "RealFft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The lower limit of 2 keeps half at 2 or more, so there is at least one pass.
int limitedLog2(int log2Size) noexcept { return std::clamp(log2Size, 2, 20); }
} // namespace

RealFft::RealFft(int log2Size)
    : n(1 << limitedLog2(log2Size))
    , half(n / 2)
    , log2Half(limitedLog2(log2Size) - 1)
    , in((std::size_t) n)
    , zr((std::size_t) half)
    , zi((std::size_t) half)
    , twiddleRe((std::size_t) half)
    , twiddleIm((std::size_t) half)
    , untangleRe((std::size_t) half)
    , untangleIm((std::size_t) half)
    , reversed((std::size_t) half)
{
    // The factors for one span fill entries span/2 to span - 1, so all spans share one table
    // without overlap: span 8 uses 4..7. Entry 0 stays unused.
    for (int span = 2; span <= half; span *= 2)
        for (int k = 0; k < span / 2; ++k)
        {
            const double phase = twoPi * k / span;
            twiddleRe[(std::size_t)(span / 2 + k)] = std::cos(phase);
            twiddleIm[(std::size_t)(span / 2 + k)] = -std::sin(phase);
        }
    for (int k = 0; k < half; ++k)
    {
        const double phase = twoPi * k / n;
        untangleRe[(std::size_t) k] = std::cos(phase);
        untangleIm[(std::size_t) k] = -std::sin(phase);
        // Mirrors the log2Half bits of k: with half = 8, k = 3 (011) goes to 6 (110).
        int r = 0;
        for (int b = 0; b < log2Half; ++b)
            if (k & (1 << b))
                r |= 1 << (log2Half - 1 - b);
        reversed[(std::size_t) k] = r;
    }
}

void RealFft::begin() noexcept
{
    // Even samples are the real parts, odd ones the imaginary parts, placed
    // in bit-reversed order.
    const double* x = in.data();
    for (int k = 0; k < half; ++k)
    {
        const auto r = (std::size_t) reversed[(std::size_t) k];
        zr[r] = x[2 * k];
        zi[r] = x[2 * k + 1];
    }
}

// Merges neighbouring blocks of h = 2^index points into blocks of twice that size.
void RealFft::pass(int index) noexcept
{
    double* xr = zr.data();
    double* xi = zi.data();
    const int h = 1 << index;
    const int span = 2 * h;
    if (index == 0)
    {
        // Span 2: the only twiddle is 1.
        for (int a = 0; a < half; a += 2)
        {
            const double tr = xr[a + 1], ti = xi[a + 1];
            xr[a + 1] = xr[a] - tr;
            xi[a + 1] = xi[a] - ti;
            xr[a] += tr;
            xi[a] += ti;
        }
        return;
    }
    const double* wr = twiddleRe.data() + h;
    const double* wi = twiddleIm.data() + h;
    for (int group = 0; group < half; group += span)
    {
        double* ar = xr + group;
        double* ai = xi + group;
        double* br = ar + h;
        double* bi = ai + h;
        for (int k = 0; k < h; ++k)
        {
            const double tr = br[k] * wr[k] - bi[k] * wi[k];
            const double ti = br[k] * wi[k] + bi[k] * wr[k];
            // The b half is written first because it needs the old a values, which the next two
            // lines overwrite.
            br[k] = ar[k] - tr;
            bi[k] = ai[k] - ti;
            ar[k] += tr;
            ai[k] += ti;
        }
    }
}

// k = 0 would read entry half, one past the end, so callers handle both end bins themselves. At k
// = half/2 both reads hit the same entry, which is fine.
void RealFft::bin(int k, double& re, double& im) const noexcept
{
    // Z[k] = E[k] + i O[k] and conj(Z[N/2 - k]) = E[k] - i O[k], where E and
    // O are the transforms of the even and odd samples; X[k] = E + W^k O.
    const double ar = zr[(std::size_t) k], ai = zi[(std::size_t) k];
    const double br = zr[(std::size_t)(half - k)], bi = -zi[(std::size_t)(half - k)];
    const double er = (ar + br) * 0.5, ei = (ai + bi) * 0.5;
    const double orr = (ai - bi) * 0.5, oi = (br - ar) * 0.5;
    const double c = untangleRe[(std::size_t) k], s = untangleIm[(std::size_t) k];
    re = er + (c * orr - s * oi);
    im = ei + (c * oi + s * orr);
}

void RealFft::powerSpectrum(double* power) const noexcept
{
    // E[0] and O[0] are both real and sit in zr[0] and zi[0]. W^k is 1 at DC and -1 at N/2, hence
    // the sum and the difference.
    const double dc = zr[0] + zi[0], nyquist = zr[0] - zi[0];
    power[0] = dc * dc;
    power[half] = nyquist * nyquist;
    for (int k = 1; k < half; ++k)
    {
        double re, im;
        bin(k, re, im);
        power[k] = re * re + im * im;
    }
}

// Both arrays need half + 1 entries; the end bins of a real input have no imaginary part.
void RealFft::spectrum(double* re, double* im) const noexcept
{
    re[0] = zr[0] + zi[0];
    im[0] = 0.0;
    re[half] = zr[0] - zi[0];
    im[half] = 0.0;
    for (int k = 1; k < half; ++k)
        bin(k, re[k], im[k]);
}
