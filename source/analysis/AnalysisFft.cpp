#include "AnalysisFft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

AnalysisFft::AnalysisFft()
{
    for (int k = 0; k < size / 2; ++k)
    {
        const double phase = twoPi * k / size;
        cosTable[(std::size_t) k] = std::cos(phase);
        sinTable[(std::size_t) k] = std::sin(phase);
    }
    for (int k = 0; k < size; ++k)
    {
        int r = 0;
        for (int b = 0; b < log2Size; ++b)
            if (k & (1 << b))
                r |= 1 << (log2Size - 1 - b);
        bitReverse[(std::size_t) k] = r;
    }
}

void AnalysisFft::reorder() noexcept
{
    double* xr = re.data();
    double* xi = im.data();
    for (int j = 0; j < size; ++j)
    {
        const int r = bitReverse[(std::size_t) j];
        if (j < r)
        {
            std::swap(xr[j], xr[r]);
            std::swap(xi[j], xi[r]);
        }
    }
}

void AnalysisFft::butterflyPass(int span) noexcept
{
    double* xr = re.data();
    double* xi = im.data();
    const int half = span / 2;
    const int step = size / span;
    for (int group = 0; group < size; group += span)
    {
        for (int k = 0; k < half; ++k)
        {
            const double wr = cosTable[(std::size_t) (k * step)];
            const double wi = -sinTable[(std::size_t) (k * step)];
            const int a = group + k;
            const int b = a + half;
            const double tr = xr[b] * wr - xi[b] * wi;
            const double ti = xr[b] * wi + xi[b] * wr;
            xr[b] = xr[a] - tr;
            xi[b] = xi[a] - ti;
            xr[a] += tr;
            xi[a] += ti;
        }
    }
}

void AnalysisFft::transform() noexcept
{
    reorder();
    for (int span = 2; span <= size; span *= 2)
        butterflyPass(span);
}

void AnalysisFft::applyWindow(const float* x, int n) noexcept
{
    const int m = std::max(0, std::min(n, size));
    double* xr = re.data();
    double* xi = im.data();

    if (m > 1)
    {
        // Hann window 0.5 - 0.5 cos(2 pi j / (m - 1)). The cosine is advanced
        // by rotation and re-anchored every 64 samples: a cos call per
        // sample would cost as much as the transform itself.
        const double theta = twoPi / (m - 1);
        const double stepCos = std::cos(theta), stepSin = std::sin(theta);
        for (int j0 = 0; j0 < m; j0 += 64)
        {
            double c = std::cos(theta * j0), s = std::sin(theta * j0);
            const int end = std::min(m, j0 + 64);
            for (int j = j0; j < end; ++j)
            {
                xr[j] = (double) x[j] * (0.5 - 0.5 * c);
                const double next = c * stepCos - s * stepSin;
                s = s * stepCos + c * stepSin;
                c = next;
            }
        }
        xr[m - 1] = 0.0;  // both ends of the window are exactly zero
    }
    else if (m == 1)
    {
        xr[0] = 0.0;
    }
    for (int j = m; j < size; ++j)
        xr[j] = 0.0;
    for (int j = 0; j < size; ++j)
        xi[j] = 0.0;
}

namespace
{
// The pieces of one spectrum: the window, the reordering with the first
// passes, then the remaining passes a few at a time (each pass is the same
// 4096 butterflies), the power with the last. Piece p > 0 runs the passes
// firstPass[p - 1] .. firstPass[p] - 1 (pass i has span 2^(i + 1)).
constexpr int firstPass[] { 0, 3, 6, 9, 11, 13 };
constexpr int numSpectrumPieces = (int) (sizeof(firstPass) / sizeof(firstPass[0]));
static_assert(firstPass[numSpectrumPieces - 1] == AnalysisFft::log2Size);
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
        reorder();
    for (int pass = firstPass[piece - 1]; pass < firstPass[piece]; ++pass)
        butterflyPass(2 << pass);
    if (piece + 1 < numSpectrumPieces)
        return false;

    const double* xr = re.data();
    const double* xi = im.data();
    for (int k = 0; k < numBins; ++k)
        power[(std::size_t) k] = xr[k] * xr[k] + xi[k] * xi[k];
    spectrumPiece = 0;
    return true;
}

void AnalysisFft::powerSpectrum(const float* x, int n) noexcept
{
    beginSpectrum(x, n);
    while (! spectrumStep())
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
