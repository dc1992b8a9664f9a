#include "AnalysisFft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

AnalysisFft::AnalysisFft() = default;

void AnalysisFft::applyWindow(const float* x, int n) noexcept
{
    const int m = std::max(0, std::min(n, size));
    double* xr = transform.input();

    if (m > 1)
    {
        // Hann window 0.5 - 0.5 cos(2 pi j / (m - 1)). The cosine is advanced
        // by rotation and re-anchored every 64 samples: a cos call per
        // sample would cost as much as the transform itself. Each rotation
        // is a chain of dependent steps, so several segments advance side by
        // side; a segment's values do not depend on its neighbours.
        constexpr int segment = 64, together = 8;
        const double theta = twoPi / (m - 1);
        const double stepCos = std::cos(theta), stepSin = std::sin(theta);
        int j0 = 0;
        for (; j0 + together * segment <= m; j0 += together * segment)
        {
            double c[together], s[together];
            for (int g = 0; g < together; ++g)
            {
                c[g] = std::cos(theta * (j0 + g * segment));
                s[g] = std::sin(theta * (j0 + g * segment));
            }
            for (int k = 0; k < segment; ++k)
                for (int g = 0; g < together; ++g)
                {
                    const int j = j0 + g * segment + k;
                    xr[j] = (double) x[j] * (0.5 - 0.5 * c[g]);
                    const double next = c[g] * stepCos - s[g] * stepSin;
                    s[g] = s[g] * stepCos + c[g] * stepSin;
                    c[g] = next;
                }
        }
        for (; j0 < m; j0 += segment)
        {
            double c = std::cos(theta * j0), s = std::sin(theta * j0);
            const int end = std::min(m, j0 + segment);
            for (int j = j0; j < end; ++j)
            {
                xr[j] = (double) x[j] * (0.5 - 0.5 * c);
                const double next = c * stepCos - s * stepSin;
                s = s * stepCos + c * stepSin;
                c = next;
            }
        }
        xr[m - 1] = 0.0; // both ends of the window are exactly zero
    }
    else if (m == 1)
    {
        xr[0] = 0.0;
    }
    for (int j = m; j < size; ++j)
        xr[j] = 0.0;
}

namespace
{
// The pieces of one spectrum: the window, then the passes of the transform a
// few at a time (each pass is the same 2048 butterflies), the power with the
// last. Piece p > 0 runs the passes firstPass[p - 1] .. firstPass[p] - 1.
constexpr int firstPass[] { 0, 3, 6, 9, 12 };
constexpr int numSpectrumPieces = (int) (sizeof(firstPass) / sizeof(firstPass[0]));
static_assert(firstPass[numSpectrumPieces - 1] == AnalysisFft::log2Size - 1);
} // namespace

void AnalysisFft::beginSpectrum(const float* x, int n) noexcept
{
    spectrumInput = x;
    spectrumLength = n;
    spectrumPiece = 0;
}

bool AnalysisFft::spectrumStep() noexcept
{
    const int piece = spectrumPiece++;
    if (piece == 0)
    {
        applyWindow(spectrumInput, spectrumLength);
        return false;
    }
    if (piece == 1)
        transform.begin();
    for (int pass = firstPass[piece - 1]; pass < firstPass[piece]; ++pass)
        transform.pass(pass);
    if (piece + 1 < numSpectrumPieces)
        return false;

    transform.powerSpectrum(power.data());
    spectrumPiece = 0;
    return true;
}

void AnalysisFft::powerSpectrum(const float* x, int n) noexcept
{
    beginSpectrum(x, n);
    while (!spectrumStep())
    {
    }
}

double AnalysisFft::bandEnergy(double loHz, double hiHz, double sampleRate) const noexcept
{
    const double bw = sampleRate / size;
    const double firstBin = std::ceil(loHz / bw);
    const double lastBin = std::min(std::floor(hiHz / bw), (double) (numBins - 1));
    // Bin 0 (DC) never counts.
    const int first = firstBin < 2.0 ? 1 : (int) std::min(firstBin, (double) numBins);
    const int last = lastBin < 0.0 ? -1 : (int) lastBin;
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += power[(std::size_t) k];
    return sum;
}

float AnalysisFft::bandShareDb(double loHz, double hiHz, double sampleRate) const noexcept
{
    const double band = bandEnergy(loHz, hiHz, sampleRate);
    const double reference = bandEnergy(30.0, std::min(16000.0, 0.45 * sampleRate), sampleRate);
    return (float) (10.0 * std::log10(std::max(1e-12, band / std::max(1e-20, reference))));
}
