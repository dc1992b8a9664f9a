#pragma once
#include <cstdint>
#include <vector>

// The kick key's window, captured as the audio streams past: the mono sum of
// the raw input from 5 ms before its loudest sample on, up to one analysed
// hit's length. Audio thread; allocates only in prepare.
class KeyCapture
{
public:
    void prepare(double sampleRate);
    // Starts over, forgetting everything heard.
    void reset() noexcept;
    // The next raw input pairs (non-finite samples count as silence).
    void add(const float* left, const float* right, int n) noexcept;

    const float* data() const noexcept { return window.data(); }
    int length() const noexcept { return filled; }

private:
    std::vector<float> preroll; // the last `prerollLength` mono samples
    std::vector<float> window;
    int prerollLength = 240;
    int prerollIndex = 0;
    int prerollZeros = 0; // the newest pre-roll entries known to hold +0
    int64_t received = 0;
    int filled = 0;
    float loudest = 0.0f;

    // n +0 pairs after the first: never louder than the loudest, so they
    // only extend the window and the pre-roll with +0.
    void addSilence(int n) noexcept;
};
