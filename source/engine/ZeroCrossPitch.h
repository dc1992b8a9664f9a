#pragma once

#include "Biquad.h"

#include <cstdint>

// Live pitch from the spacing of upward zero crossings of the low-passed
// input (150 Hz), accepted between 28 and 130 Hz.
class ZeroCrossPitch
{
public:
    void prepare(double sampleRate);
    void reset();
    void push(float x);

    // Runs the detector over samples already through its low-pass (the
    // generator filters for it). livePitch[i] is the pitch when the detector
    // is confident and stable after sample i, else 0. Returns the last i
    // with a pitch, or -1.
    int track(const float* filtered, float* livePitch, int n);

    // A +0 input (after the low-pass) reports no pitch and changes nothing
    // but the sample counts, now and for every further +0 input.
    bool isAtRest() const;
    // n samples of +0 input at rest: the counts only.
    void skipSilence(int n);
    // Below 9e-5 the envelope decides nothing (see the .cpp), so it is
    // cleared instead of decaying for half a minute.
    void flushTiny();

    bool isConfident() const;
    bool isStable() const;
    float getPitchHz() const { return pitchHz; }
    int getSinceCrossing() const { return sinceCrossing; }

    // Starts from a long-running state (tests and tools; hours of audio
    // would otherwise have to be rendered).
    void setSinceCrossing(int samples) { sinceCrossing = samples; }

private:
    StereoBiquad lp1, lp2;
    double sampleRate = 48000.0;
    float decay = 0.0f;
    int confidentSpan = 0; // trunc(0.06 x rate)
    float prev = 0.0f;
    float peakEnv = 0.0f;
    float cycleMax = 0.0f;
    bool armed = false;
    double lastCrossing = -1.0;
    std::int64_t sampleCount = 0;
    int sinceCrossing = 0;
    float pitchHz = 0.0f;
    float pitchAmp = 0.0f;
    float recent[3] = { 0.0f, 0.0f, 0.0f };
};
