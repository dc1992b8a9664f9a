#include "DriveStage.h"

#include <algorithm>
#include <cmath>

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

template <typename P>
ZUK_ALWAYS_INLINE CurveConstants curveConstants(float bias, float gain)
{
    float in[8] = { bias * gain, (1.0f + bias) * gain, 0, 0, 0, 0, 0, 0 };
    const auto t = tanhRational<P>(P::load(in));
    const float t0 = P::lane0(t), t1 = P::lane1(t);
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
    const CurveConstants k = curveConstants<Split>(bias, driveGain);
    return (Split::lane0(tanhRational<Split>(Split::splat((v + bias) * driveGain))) - k.offset) * k.norm;
}

void DriveStage::process(float* left, float* right, int n, bool engaged)
{
    if (runsWide)
        runWide(left, right, n, engaged);
    else
        run<Split>(left, right, n, engaged);
}

#if ZUK_WIDE_PATH
void DriveStage::runWide(float* left, float* right, int n, bool engaged) { run<Wide>(left, right, n, engaged); }
#else
void DriveStage::runWide(float* left, float* right, int n, bool engaged) { run<Split>(left, right, n, engaged); }
#endif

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

    for (int i = 0; i < n; ++i)
    {
        float dryL, dryR;
        oversampler.delayDry(left[i], right[i], dryL, dryR);
        const V up = oversampler.upsample<P>(left[i], right[i]);

        float wetL, wetR;
        oversampler.downsample<P>(wetL, wetR);
        oversampler.pushShaped<P>((tanhRational<P>((up + biasV) * gainV) - offsetV) * normV);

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
