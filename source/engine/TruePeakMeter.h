#pragma once
#include <array>

// The true peak of a stereo signal for the window's meter: every sample and
// the three quarter points after it, read by a 4x interpolator flat to
// 0.45 x the rate (a windowed sinc of 32 taps per point), so drums read
// within a tenth of a dB of a reading at 192 kHz; held over the last 3 s in
// 100 ms steps. No allocation: it runs on the audio thread.
class TruePeakMeter
{
public:
    TruePeakMeter();

    // Clears the history and sets the step length for the rate.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void process(const float* left, const float* right, int n) noexcept;

    // The largest reading of the last 3 s, in dBTP; -120 for silence.
    float peakDb() const noexcept;

    static constexpr int taps = 32;

private:
    static constexpr int steps = 30;

    // Taps of the 1/4, 2/4 and 3/4 points, oldest sample first.
    std::array<std::array<float, taps>, 3> points {};
    // The newest `taps` samples of each channel, written twice so that they
    // are always contiguous: the window starts at history[c][pos + 1].
    std::array<std::array<float, 2 * taps>, 2> history {};
    int pos = 0;
    std::array<float, steps> stepPeaks {};
    int step = 0;
    float stepPeak = 0.0f;
    int stepLength = 4800;
    int stepFill = 0;

    float readInterval(const float* window) const noexcept;
};
