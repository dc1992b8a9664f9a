#pragma once
#include "AlignedBuffer.h"
#include "HitBuffers.h"
#include "RealFft.h"

#include <cstdint>

// The 8192-point real transform and the work buffers shared by all hit
// measurements. Everything is allocated by the constructor; the measuring
// itself never allocates.
class AnalysisFft
{
public:
    static constexpr int size = 8192;
    static constexpr int log2Size = 13;
    static constexpr int numBins = size / 2 + 1; // 4097

    AnalysisFft();

    // Hann-windowed power spectrum of the first min(n, 8192) samples of x into power.
    void powerSpectrum(const float* x, int n) noexcept;

    // The same spectrum in bounded pieces, so that an audio callback never
    // carries a whole transform: beginSpectrum, then spectrumStep until it
    // returns true (power is then ready). x must stay valid until then.
    void beginSpectrum(const float* x, int n) noexcept;
    bool spectrumStep() noexcept;

    // Reads the transform's tables and every work buffer (see AlignedBuffer::touch).
    void touch() const noexcept
    {
        transform.touch();
        power.touch();
        hit.mono.touch();
        hit.filtered.touch();
    }

    // Sum of power over the bins inside [loHz, hiHz]; bin 0 is never used.
    double bandEnergy(double loHz, double hiHz, double sampleRate) const noexcept;

    // Band energy relative to the 30 Hz .. 16 kHz energy, in dB (floored at -120).
    float bandShareDb(double loHz, double hiHz, double sampleRate) const noexcept;

private:
    void applyWindow(const float* x, int n) noexcept;

    const float* spectrumInput = nullptr;
    int spectrumLength = 0;
    int spectrumPiece = 0;

public:
    RealFft transform { log2Size };
    AlignedBuffer<double> power { numBins };
    HitBuffers hit;
};
