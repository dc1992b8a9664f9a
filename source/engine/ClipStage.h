#pragma once

#include "OversamplingKernel.h"

// The oversampled clipper of both channels (run side by side in one vector):
// interpolate by four, bend each 4x value towards the threshold with the
// chosen curve, decimate. 32 samples late, like the drive.
class Clipper
{
public:
    enum Curve
    {
        soft = 0,
        hard = 1,
        round = 2
    };

    void reset() { oversampler.reset(); }

    // The shaped magnitude for one 4x value (sign kept), for tests and tools.
    static float shape(float v, float threshold, int curve);

    StereoOversampler oversampler;
};

// Clip stage: the ramped clip gain, a 500 ms peak envelope of the driven
// signal, and a threshold riding clipDepthDb below it, so that a given depth
// shaves the same amount off the hits whatever the level.
class ClipStage
{
public:
    static constexpr int latency = StereoOversampler::latency;

    void prepare(double sampleRate);

    // clipDb is used 0..12; clipType 0 Soft, 1 Hard, 2 Round.
    void redesign(float clipDb, int clipType);

    // Processes n samples of both channels in place. Before each sample,
    // gain += gainStep (the frame's clip gain ramp, which it owns and which
    // is updated here). engaged is the frame's per-chunk switch.
    void process(float* left, float* right, int n, bool engaged, float& gain, float gainStep);

    // Silence in gives +0 out and changes nothing (the gain ramp is the
    // frame's).
    bool isAtRest() const { return peakEnv == 0.0f && clipper.oversampler.historyIsSilent(); }

    // Off, the clipper upsamples every run it is not engaged on, as it did
    // before it learned to skip them (tests compare the two).
    void setSkipIdle(bool skip) { skipIdle = skip; }
    // The last run passed through without its 4x values (tests).
    bool isSkipping() const { return clipper.oversampler.historyIsStale(); }

    float getPeakEnvelope() const { return peakEnv; }
    float getDepthDb() const { return depthDb; }
    int getCurve() const { return curve; }

private:
    template <typename P>
    ZUK_ALWAYS_INLINE void dispatch(float* left, float* right, int n, bool engaged, float& gain, float gainStep);
    template <typename P, int curve>
    ZUK_ALWAYS_INLINE void run(float* left, float* right, int n, bool active, float& gain, float gainStep);

    Clipper clipper;
    float peakEnv = 0.0f;
    float peakDecay = 0.0f;
    float depthDb = 0.0f;
    float depthRatio = 1.0f;
    int curve = Clipper::soft;
    // Samples since the clipper last shaped, up to the 4x history's length.
    int sinceActive = StereoOversampler::history;
    bool skipIdle = true;
};
