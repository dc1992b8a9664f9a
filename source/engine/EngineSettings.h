#pragma once

#include <algorithm>
#include <cmath>

#include "UserEq.h"

// One tone-bank slot: frequency, Q and gain (the high-pass ignores gain).
struct ToneFilterSettings
{
    float freqHz;
    float q;
    float gainDb;
};

struct CompressorSettings
{
    float thresholdDb = 0.0f;
    float ratio = 2.0f;
    float attackMs = 30.0f;
    float releaseMs = 200.0f;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
    float rmsMs = 10.0f; // 0 = peak detection
};

// Everything the engine does, in one record. The processor writes a complete
// record before every block; the engine glides its own copy towards it.
struct EngineSettings
{
    float trimDb = 0.0f;

    // High-pass, low shelf, three peaks, high shelf.
    ToneFilterSettings toneFilters[6] = {
        { 22.0f, 0.7f, 0.0f },  { 60.0f, 0.7f, 0.0f },   { 100.0f, 1.0f, 0.0f },
        { 300.0f, 1.3f, 0.0f }, { 3500.0f, 0.9f, 0.0f }, { 8000.0f, 0.7f, 0.0f },
    };

    float transientAttack = 0.0f;  // dB of gain per dB of attack
    float transientSustain = 0.0f; // dB of gain per dB of sustain
    float transientMaxBoostDb = 12.0f;
    float transientMaxCutDb = 18.0f;

    bool comp1On = false;
    CompressorSettings comp1;

    float subAmount = 0.0f;

    bool comp2On = false;
    CompressorSettings comp2;
    float parallelAmount = 0.0f;

    bool widthOn = false;
    float width = 1.0f;
    float midGainDb = 0.0f;
    float sideGainDb = 0.0f;
    float sideHighPassHz = 0.0f; // 0 = off

    EqSettings eq;

    float driveDb = 0.0f;
    float driveBias = 0.0f;
    float driveMix = 1.0f;
    float clipDb = 0.0f;
    int clipType = 0; // 0 Soft, 1 Hard, 2 Round
    float clipGainDb = 0.0f;
    float ceilingDb = -1.0f;
    float limiterReleaseMs = 80.0f;
    float mix = 1.0f;
};

// The 32-sample control block at which settings reach the audio.
constexpr int controlBlockSize = 32;

// Per-control-block smoothing coefficient: a 20 ms time constant at 32-sample
// steps (0.0328 at 48 kHz), in single precision.
float controlGlideCoefficient(double sampleRate);

// Moves one smoothed value a control step towards its target. Returns true
// when the value changed (a step or the final snap).
// Inline: it runs for every field at every control block, and nearly
// always returns at the first comparison.
inline bool glideTowards(float& current, float target, float k)
{
    if (current == target)
        return false;
    // A non-finite request would poison the value for good: hold instead.
    if (!std::isfinite(target))
        return false;
    if (std::fabs(target - current) < 1.0e-4f * std::max(1.0f, std::fabs(target)) || !std::isfinite(current))
        current = target;
    else
        current += (target - current) * k;
    return true;
}
