#include "DriveStage.h"

#include <algorithm>
#include <cmath>

using namespace loudness;

namespace
{
// tanh(bias g) and the normalisation, computed with the same vector code as
// the samples so that silence maps to exactly 0 whichever build runs.
struct CurveConstants
{
    float offset;
    float norm;
};

inline CurveConstants curveConstants(float bias, float gain)
{
    const v8f t = fastTanh8(v8f{ bias * gain, (1.0f + bias) * gain, 0, 0, 0, 0, 0, 0 });
    return { t[0], 1.0f / std::max(0.001f, t[1] - t[0]) };
}

inline float clampTo(float x, float lo, float hi)
{
    // NaN requests fall to the low end.
    return x > lo ? (x < hi ? x : hi) : lo;
}
} // namespace

void DriveStage::prepare(double sampleRate)
{
    dcCoef = static_cast<float>(std::exp(-50.265484 / sampleRate));
    oversampler.clear();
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
    wet = clampTo((6.0f * b + d) / 3.0f, 0.0f, 1.0f) * driveMix;
}

float DriveStage::curve(float v) const
{
    const CurveConstants k = curveConstants(bias, driveGain);
    return (fastTanh8(splat8((v + bias) * driveGain))[0] - k.offset) * k.norm;
}

ZUK_MULTIVERSION void DriveStage::process(float* left, float* right, int n, bool engaged)
{
    const CurveConstants k = curveConstants(bias, driveGain);
    const v8f biasV = splat8(bias);
    const v8f gainV = splat8(driveGain);
    const v8f offsetV = splat8(k.offset);
    const v8f normV = splat8(k.norm);
    const bool blend = engaged && wet > 0.0f;
    const float w = wet;
    const float c = dcCoef;

    for (int i = 0; i < n; ++i)
    {
        float dryL, dryR;
        oversampler.delayDry(left[i], right[i], dryL, dryR);
        const v8f up = oversampler.upsample(left[i], right[i]);

        float wetL, wetR;
        oversampler.downsample(wetL, wetR);
        oversampler.pushShaped((fastTanh8((up + biasV) * gainV) - offsetV) * normV);

        float dL = wetL - dcPrevIn[0] + c * dcPrevOut[0];
        float dR = wetR - dcPrevIn[1] + c * dcPrevOut[1];
        dcPrevIn[0] = wetL;
        dcPrevIn[1] = wetR;
        dcPrevOut[0] = dL;
        dcPrevOut[1] = dR;
        // A non-finite input must not stay in the recursive blocker for good.
        if (!(std::fabs(dL) + std::fabs(dR) < 1e30f))
        {
            dL = dR = 0.0f;
            dcPrevIn[0] = dcPrevIn[1] = dcPrevOut[0] = dcPrevOut[1] = 0.0f;
        }

        if (blend)
        {
            left[i] = dryL + (dL - dryL) * w;
            right[i] = dryR + (dR - dryR) * w;
        }
        else
        {
            left[i] = dryL;
            right[i] = dryR;
        }
    }
}
