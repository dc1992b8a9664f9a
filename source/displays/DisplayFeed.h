#pragma once
#include <array>
#include <atomic>

// What the audio thread publishes for the displays: the mono output history,
// the peak history of the last four seconds and the sample rate they were
// written at. The processor owns one; the displays only read it.
//
// The audio thread is the only writer. Readers load a position first
// (acquire); the writer stores it (release) after the block's samples.
class DisplayFeed
{
public:
    static constexpr int historySize = 8192;     // mono output samples
    static constexpr int peakHistorySize = 1024; // output peaks, about 4 s in all

    // Audio thread, from prepare: starts a new peak entry and publishes the rate.
    void prepare(double sampleRate) noexcept;

    // Audio thread: appends a block of the final output.
    void write(const float* left, const float* right, int numSamples) noexcept;

    // Message thread: the newest `count` (at most historySize) output samples, oldest first.
    void copyNewestOutput(float* dest, int count) const noexcept;

    // Message thread: all peakHistorySize peak entries, oldest first.
    void copyPeaksOldestFirst(float* dest) const noexcept;

    double sampleRate() const noexcept { return publishedSampleRate.load(); }

    // Counts the blocks written: a display whose count has not moved has
    // nothing new to draw.
    unsigned int blocksWritten() const noexcept { return writes.load(std::memory_order_acquire); }

    std::array<std::atomic<float>, historySize> outputHistory {};
    std::atomic<int> historyWritePos { 0 };
    std::array<std::atomic<float>, peakHistorySize> peakHistory {};
    std::atomic<int> peakWritePos { 0 };
    std::atomic<double> publishedSampleRate { 48000.0 };
    std::atomic<unsigned int> writes { 0 };

private:
    // Audio thread only: the peak entry being gathered.
    float peakHold = 0.0f;
    int peakHoldCount = 0;
    int samplesPerPeak = 187;
    // How many of the newest history samples and peak entries are +0
    // (saturating at the ring sizes): a silent block into rings that hold
    // only +0 moves the positions and stores nothing.
    int zeroSamples = 0;
    int zeroPeaks = 0;
    volatile float touched = 0.0f;

    void writeSilence(int numSamples) noexcept;
};
