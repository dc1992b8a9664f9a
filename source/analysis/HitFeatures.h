#pragma once
#include "AnalysisFft.h"

#include <cstdint>

// A captured hit as the detector hands it over: the pre-roll, then the hit.
struct HitCapture
{
    const float* left = nullptr;
    const float* right = nullptr;
    int length = 0;       // valid samples in left/right
    int onsetOffset = 0;  // index of the onset; samples before it are not analysed
};

struct CommonFeatures
{
    float share30to90 = 0.0f;
    float share90to400 = 0.0f;
    float share400to2500 = 0.0f;
    float share2500to8000 = 0.0f;
    float share8kTo16k = 0.0f;
    float crest = 0.0f;
};

struct KickFeatures
{
    static constexpr int numPitchTimes = 6;
    static constexpr float pitchTimesMs[numPitchTimes] { 10.0f, 20.0f, 30.0f, 50.0f, 80.0f, 120.0f };

    bool pitched = false;
    float pitchHz = 0.0f;
    float startPitchHz = 0.0f;
    float glideTimeMs = 0.0f;
    float pitchAt[numPitchTimes] {};
    float decayMs = 0.0f;
    float crest = 0.0f;
    float share30to60 = 0.0f;
    float share60to120 = 0.0f;
    float share200to400 = 0.0f;
    float share2kTo5k = 0.0f;
    int32_t polarity = 1;
};

struct SnareFeatures
{
    float bodyHz = 0.0f;
    float ringHz = 0.0f;
    float ringProminenceDb = 0.0f;
    float share150to250 = 0.0f;
    float share3kTo6k = 0.0f;
    float share5kTo12k = 0.0f;
    float decayMs = 0.0f;
    float crest = 0.0f;
};

// Time in ms for the 5 ms window levels of x to fall dropDb below their
// maximum, limited to 20..1500; 0 when x is shorter than three windows.
float decayTime(const float* x, int n, float dropDb, double sampleRate) noexcept;

// Attack peak (first 5 ms) against the RMS of 20..120 ms, in dB; 0 for short x.
float crestDb(const float* x, int n, double sampleRate) noexcept;

// Zero-crossing pitch track of x low-passed at cutoffHz. Fills fft.filtered
// with the low-passed signal (first n samples) and fft.points with up to
// maxPoints periods between minHz and maxHz; returns the number of points.
int trackPitch(AnalysisFft& fft, const float* x, int n, int maxPoints,
               double minHz, double maxHz, double cutoffHz, double sampleRate) noexcept;

// Writes the analysed part of the hit (onset onwards, mono) into fft.mono and
// returns its length, bounded by the buffer so that every rate is safe.
int formMonoHit(AnalysisFft& fft, const HitCapture& capture) noexcept;

CommonFeatures commonFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept;
KickFeatures kickFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept;
SnareFeatures snareFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept;
