#pragma once
#include "AlignedBuffer.h"

#include <cstdint>
#include <initializer_list>

// Forward transform of N real samples (N a power of two, 4 .. 2^20) in double
// precision: a complex transform of N/2 points over the even and odd samples,
// then one pass that untangles the two halves into the N/2 + 1 bins of the
// real input. Tables and buffers are made by the constructor; transforming
// never allocates, so a transform may run on the audio thread but the object
// is created elsewhere.
//
// The work can be spread: begin, then pass(0) .. pass(numPasses() - 1), then
// powerSpectrum or spectrum. transform() does all of it at once.
class RealFft
{
public:
    explicit RealFft(int log2Size);

    int size() const noexcept { return n; }
    int numBins() const noexcept { return n / 2 + 1; }
    int numPasses() const noexcept { return log2Half; }

    // The N input samples; read by begin().
    double* input() noexcept { return in.data(); }

    // Packs the input in the order the passes want.
    void begin() noexcept;
    void pass(int index) noexcept;

    // After the last pass: |X[k]|^2 for k = 0 .. N/2 ...
    void powerSpectrum(double* power) const noexcept;
    // ... or X[k] itself.
    void spectrum(double* re, double* im) const noexcept;

    void transform() noexcept
    {
        begin();
        for (int p = 0; p < numPasses(); ++p)
            pass(p);
    }

    // Reads every buffer and table (see AlignedBuffer::touch).
    void touch() const noexcept
    {
        for (const auto* b : { &in, &zr, &zi, &twiddleRe, &twiddleIm, &untangleRe, &untangleIm })
            b->touch();
        reversed.touch();
    }

private:
    // X[k] from the half-size transform, 0 < k < N/2.
    void bin(int k, double& re, double& im) const noexcept;

    int n, half, log2Half;
    AlignedBuffer<double> in;
    AlignedBuffer<double> zr, zi;                 // the half-size transform, in place
    AlignedBuffer<double> twiddleRe, twiddleIm;   // pass with span s: e^(-2 pi i k / s) at s/2 + k
    AlignedBuffer<double> untangleRe, untangleIm; // e^(-2 pi i k / N), k < N/2
    AlignedBuffer<int32_t> reversed;
};
