#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// A block of T aligned for vector loads; allocated once, never resized.
template <typename T>
class AlignedBuffer
{
public:
    explicit AlignedBuffer(std::size_t count)
        : size_(count), data_(static_cast<T*>(::operator new[](count * sizeof(T), std::align_val_t(64))))
    {
        for (std::size_t i = 0; i < count; ++i)
            data_[i] = T();
    }
    ~AlignedBuffer() { ::operator delete[](data_, std::align_val_t(64)); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    std::size_t size() const noexcept { return size_; }

private:
    std::size_t size_;
    T* data_;
};

// One period of the pitch tracker's output.
struct PitchPoint
{
    float timeMs = 0.0f;      // centre of the cycle, from the onset
    float frequencyHz = 0.0f;
    float cyclePeak = 0.0f;   // largest |filtered| within the cycle
};

// The 8192-point FFT with its tables, and the work buffers shared by all hit
// measurements. Everything is allocated by the constructor; the measuring
// itself never allocates.
class AnalysisFft
{
public:
    static constexpr int size = 8192;
    static constexpr int log2Size = 13;
    static constexpr int numBins = size / 2 + 1;       // 4097
    static constexpr int hitCapacity = 65536;          // samples of one analysed hit
    static constexpr int maxPoints = 64;

    AnalysisFft();

    // Hann-windowed power spectrum of the first min(n, 8192) samples of x into power.
    void powerSpectrum(const float* x, int n) noexcept;

    // The same spectrum in bounded pieces, so that an audio callback never
    // carries a whole transform: beginSpectrum, then spectrumStep until it
    // returns true (power is then ready). x must stay valid until then.
    void beginSpectrum(const float* x, int n) noexcept;
    bool spectrumStep() noexcept;

    // In-place forward transform of re/im (no window); used by powerSpectrum.
    void transform() noexcept;

    // Sum of power over the bins inside [loHz, hiHz]; bin 0 is never used.
    double bandEnergy(double loHz, double hiHz, double sampleRate) const noexcept;

    // Band energy relative to the 30 Hz .. 16 kHz energy, in dB (floored at -120).
    float bandShareDb(double loHz, double hiHz, double sampleRate) const noexcept;

private:
    void applyWindow(const float* x, int n) noexcept;
    void reorder() noexcept;
    void butterflyPass(int span) noexcept;

    const float* spectrumInput = nullptr;
    int spectrumLength = 0;
    int spectrumPiece = 0;

public:
    AlignedBuffer<double> cosTable { size / 2 };
    AlignedBuffer<double> sinTable { size / 2 };
    AlignedBuffer<int32_t> bitReverse { size };
    AlignedBuffer<double> re { size };
    AlignedBuffer<double> im { size };
    AlignedBuffer<double> power { numBins };
    AlignedBuffer<float> mono { hitCapacity };
    AlignedBuffer<float> filtered { hitCapacity };
    PitchPoint points[maxPoints];
};
