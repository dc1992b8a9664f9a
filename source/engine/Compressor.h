#pragma once

#include "DynamicsMath.h"
#include "EngineSettings.h"

// Feed-forward compressor with a soft knee, peak or RMS detection and one
// gain for both channels. The engine runs one in series and one in parallel.
class Compressor
{
public:
    void prepare(double sampleRate); // clears the detector and the gain reduction
    void redesign(const CompressorSettings& settings);
    void snapMakeup() { makeup = makeupTarget; }

    // Gain reduction of the static curve for a level in dB (no ballistics).
    float staticGainReductionDb(float levelDb) const;

    // Over a run of samples, the level and gain conversions done for the
    // whole run at once; the parallel form adds the compressed signal,
    // scaled by the parallel share, to the input.
    void processSerial(float* left, float* right, int count);
    void processParallel(float* left, float* right, int count, float parallelAmount);

    // One more sample of silence would give +0 and leave the detector, the
    // gain reduction and the makeup as they are, bit for bit.
    bool isAtRest() const;

    // A reduction or mean square decayed below 1e-20 is cleared: in float
    // they would hang in denormals for good, and at that size they change
    // the gain by less than 1e-21.
    void flushTiny();

    float gainReductionDb() const { return reductionDb; }
    float makeupGain() const { return makeup; }

private:
    // gain[i] for n <= 64 samples.
    ZUK_ALWAYS_INLINE void gains(const float* left, const float* right, float* gain, int n);
    // level[i] (dB / scale) becomes the static gain reduction, for n <= 64
    // samples rounded up to whole fours.
    ZUK_ALWAYS_INLINE void staticCurve(float* level, float scale, int n) const;

    // The run forms, built for every width (see DynamicsMath.h).
    ZUK_ALWAYS_INLINE void runs(float* left, float* right, int count, float parallelAmount, bool parallel);

    float sampleRate = 48000.0f;
    float thresholdDb = 0.0f;
    float ratio = 2.0f;
    float kneeDb = 6.0f;
    float rmsMs = 10.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float rmsCoef = 1.0f;
    float makeupTarget = 1.0f;

    float meanSquare = 0.0f;
    float reductionDb = 0.0f;
    float makeup = 1.0f;
};
