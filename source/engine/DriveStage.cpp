/*
 * Saturates both channels at four times the rate, then removes DC and blends the result with the
 * delayed dry signal. Each run is copied into the oversampler, shaped while upsampled, decimated,
 * and passed through a recursive DC blocker. The shaping and the blocker run even when the stage
 * is not engaged; only the output choice changes. The oversampler history and the blocker's last
 * input and output carry over between runs, and prepare clears them.
 */
#include "DriveStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZUK_VECTOR_KERNELS

using namespace loudness;

namespace
{
// tanh(bias g) and the normalisation, from the same vector code as the
// samples.
struct CurveConstants
{
    float offset;
    float norm;
};

// Sends silence and full scale through the curve in two lanes; the arrays hold 16 floats to fit
// the widest vector. Near saturation the two results almost meet: with bias 0.35 and 24 dB of
// drive both are close to 1, and the 0.001 floor caps the normalisation at 1000.
template <typename P>
ZUK_ALWAYS_INLINE CurveConstants curveConstants(float bias, float gain)
{
    float in[16] = { bias * gain, (1.0f + bias) * gain };
    float out[16];
    P::store(out, tanhRational<P>(P::load(in)));
    const float t0 = out[0], t1 = out[1];
    return { t0, 1.0f / std::max(0.001f, t1 - t0) };
}

inline float clampTo(float x, float lo, float hi)
{
    // NaN requests fall to the low end.
    return x > lo ? (x < hi ? x : hi) : lo;
}
} // namespace

void DriveStage::prepare(double sampleRate)
{
    // The blocker's feedback per sample, about 0.99895 at 48 kHz.
    dcCoef = static_cast<float>(std::exp(-50.265484 / sampleRate));
    oversampler.reset();
    dcPrevIn[0] = dcPrevIn[1] = 0.0f;
    dcPrevOut[0] = dcPrevOut[1] = 0.0f;
}

void DriveStage::redesign(float driveDb, float driveBias, float newDriveMix)
{
    const float d = clampTo(driveDb, 0.0f, 24.0f);
    const float b = clampTo(driveBias, 0.0f, 1.0f);
    driveGain = std::pow(10.0f, d / 20.0f);
    bias = 0.35f * b;
    driveMix = std::isfinite(newDriveMix) ? newDriveMix : 0.0f;
    // The blend fades in with the settings: 1.5 dB of drive without bias gives half of driveMix,
    // while 3 dB of drive, or a driveBias of 0.5 alone, gives all of it.
    wet = clampTo((6.0f * b + d) / 3.0f, 0.0f, 1.0f) * driveMix;
}

float DriveStage::curve(float v) const
{
    using P = Lanes<4>;
    const CurveConstants k = curveConstants<P>(bias, driveGain);
    float out[4];
    P::store(out, tanhRational<P>(P::splat((v + bias) * driveGain)));
    return (out[0] - k.offset) * k.norm;
}

void DriveStage::process(float* left, float* right, int n, bool engaged)
{
    forActiveWidth([&](auto lanes) ZUK_ALWAYS_INLINE_LAMBDA { run<decltype(lanes)>(left, right, n, engaged); });
}

template <typename P>
ZUK_ALWAYS_INLINE void DriveStage::run(float* left, float* right, int n, bool engaged)
{
    using V = typename P::V;
    // Silence must map to exactly 0: the offset comes from the same code
    // (and the same rounding) as the samples.
    const CurveConstants k = curveConstants<P>(bias, driveGain);
    const V biasV = P::splat(bias);
    const V gainV = P::splat(driveGain);
    const V offsetV = P::splat(k.offset);
    const V normV = P::splat(k.norm);
    const bool blend = engaged && wet > 0.0f;
    const float w = wet;
    const float c = dcCoef;

    for (int done = 0; done < n; done += StereoOversampler::maxRun)
    {
        const int count = std::min(n - done, StereoOversampler::maxRun);
        // The input is copied out first because the results are written over the same buffers.
        std::memcpy(oversampler.input(0), left + done, sizeof(float) * static_cast<size_t>(count));
        std::memcpy(oversampler.input(1), right + done, sizeof(float) * static_cast<size_t>(count));

        oversampler.upsample<P>(count,
                                [&](V v, int) ZUK_ALWAYS_INLINE_LAMBDA
                                { return (tanhRational<P>((v + biasV) * gainV) - offsetV) * normV; });
        oversampler.downsample<P>(count);

        // DC blocker and blend; the two channels side by side, so their
        // recursions overlap.
        const float* wetL = oversampler.wet(0);
        const float* wetR = oversampler.wet(1);
        const float* dryL = oversampler.dry(0);
        const float* dryR = oversampler.dry(1);
        float* outL = left + done;
        float* outR = right + done;
        float inL = dcPrevIn[0], outPrevL = dcPrevOut[0];
        float inR = dcPrevIn[1], outPrevR = dcPrevOut[1];
        for (int i = 0; i < count; ++i)
        {
            // A constant input cancels in the first two terms, so what is left of it shrinks by
            // the factor c each sample.
            float dL = wetL[i] - inL + c * outPrevL;
            float dR = wetR[i] - inR + c * outPrevR;
            inL = wetL[i];
            inR = wetR[i];
            // A non-finite input must not stay in the recursive blocker for
            // good.
            if (!(std::fabs(dL) + std::fabs(dR) < 1e30f))
                dL = dR = inL = inR = 0.0f;
            outPrevL = dL;
            outPrevR = dR;
            // With w at 0.25, a dry 0.4 and a wet 0.8 give 0.5. Without the blend the output is
            // still the oversampler's dry signal, so the delay does not change.
            outL[i] = blend ? dryL[i] + (dL - dryL[i]) * w : dryL[i];
            outR[i] = blend ? dryR[i] + (dR - dryR[i]) * w : dryR[i];
        }
        dcPrevIn[0] = inL;
        dcPrevIn[1] = inR;
        dcPrevOut[0] = outPrevL;
        dcPrevOut[1] = outPrevR;
        oversampler.endRun(count);
    }
}

bool DriveStage::isAtRest() const
{
    // Compared as bits, so a -0 left in the blocker does not count as rest.
    const float state[4] = { dcPrevIn[0], dcPrevIn[1], dcPrevOut[0], dcPrevOut[1] };
    const float zeros[4] = {};
    return std::memcmp(state, zeros, sizeof state) == 0 && oversampler.historyIsSilent();
}

void DriveStage::flushTiny()
{
    // Cleared only once the last input is zero, when nothing but the decaying feedback remains.
    for (int c = 0; c < 2; ++c)
        if (dcPrevIn[c] == 0.0f && dcPrevOut[c] != 0.0f && std::fabs(dcPrevOut[c]) < 1e-30f)
            dcPrevOut[c] = 0.0f;
}
