#pragma once

#include "OversamplingKernel.h"

// Saturation for both channels: a biased tanh run at four times the rate,
// normalised so that full scale stays full scale, then an 8 Hz DC blocker and
// a wet/dry blend. Always exactly 32 samples late, engaged or not, so the
// frame can line up the dry signal whatever the drive does.
class DriveStage
{
public:
    static constexpr int latency = StereoOversampler::latency;

    void prepare(double sampleRate);

    // driveDb is used 0..24, driveBias 0..1, driveMix 0..1.
    void redesign(float driveDb, float driveBias, float driveMix);

    // Processes n samples of both channels in place. engaged is the frame's
    // per-chunk switch (drive or bias above 0); the oversampled path and the
    // DC blocker run either way, so switching on joins a settled state.
    void process(float* left, float* right, int n, bool engaged);

    // The static curve for one 4x value v: (tanh((v + bias) g) - tanh(bias g)) x norm.
    float curve(float v) const;

    // Silence in gives +0 out and changes nothing: histories and DC blocker
    // at +0.
    bool isAtRest() const;

    // The DC blocker's output decays by multiplication alone once its input
    // is 0, and in float hangs in denormals: below 1e-30 it is cleared.
    void flushTiny();

    float getWet() const { return wet; }

private:
    template <typename P>
    ZUK_ALWAYS_INLINE void run(float* left, float* right, int n, bool engaged);

    StereoOversampler oversampler;
    float driveGain = 1.0f;
    float bias = 0.0f;
    float wet = 0.0f;
    float driveMix = 1.0f;
    float dcCoef = 0.0f;
    float dcPrevIn[2] = { 0.0f, 0.0f };
    float dcPrevOut[2] = { 0.0f, 0.0f };
};
