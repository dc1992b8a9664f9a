#include "ClipStage.h"

#include <cmath>

using namespace loudness;

namespace
{
// Shapes the eight 4x values with threshold t; knee k = 0.75 t (Soft) or
// 0.25 t (Round): above the knee the magnitude approaches t along a tanh.
template <int curve>
ZUK_ALWAYS_INLINE v8f shape8(v8f v, float t)
{
    const v8f m = abs8(v);
    if constexpr (curve == Clipper::hard)
    {
        return withSign8(min8(m, splat8(t)), v);
    }
    else
    {
        const float k = (curve == Clipper::soft ? 0.75f : 0.25f) * t;
        const float span = t - k;
        const v8f kv = splat8(k);
        const v8f bent = kv + splat8(span) * fastTanh8((m - kv) * splat8(1.0f / span));
        return withSign8(m > kv ? bent : m, v);
    }
}

// The envelope ignores what is not a finite level, so one bad sample
// cannot freeze the threshold.
inline float envelopeInput(float a, float b)
{
    const float fa = std::fabs(a), fb = std::fabs(b);
    const float m = fa > fb ? fa : fb; // NaN in b gives NaN, then 0
    return m < 1e30f ? m : 0.0f;
}
} // namespace

float Clipper::shape(float v, float threshold, int curve)
{
    switch (curve)
    {
        case hard: return shape8<hard>(splat8(v), threshold)[0];
        case round: return shape8<round>(splat8(v), threshold)[0];
        default: return shape8<soft>(splat8(v), threshold)[0];
    }
}

void ClipStage::prepare(double sampleRate)
{
    peakEnv = 0.0f;
    peakDecay = static_cast<float>(std::exp(-1.0 / (0.5 * sampleRate)));
    clipper.clear();
}

void ClipStage::redesign(float clipDb, int clipType)
{
    depthDb = clipDb > 0.0f ? (clipDb < 12.0f ? clipDb : 12.0f) : 0.0f;
    depthRatio = std::pow(10.0f, -depthDb / 20.0f);
    curve = clipType < 0 ? 0 : (clipType > 2 ? 2 : clipType);
}

ZUK_MULTIVERSION void ClipStage::process(float* left, float* right, int n, bool engaged, float& gain, float gainStep)
{
    const bool active = engaged && depthDb > 0.001f;
    switch (active ? curve : Clipper::hard)
    {
        case Clipper::soft: run<Clipper::soft>(left, right, n, active, gain, gainStep); break;
        case Clipper::round: run<Clipper::round>(left, right, n, active, gain, gainStep); break;
        default: run<Clipper::hard>(left, right, n, active, gain, gainStep); break;
    }
}

template <int curveIndex>
ZUK_ALWAYS_INLINE void ClipStage::run(float* left, float* right, int n, bool active, float& gain, float gainStep)
{
    StereoOversampler& os = clipper.oversampler;
    float g = gain;
    float env = peakEnv;
    const float decay = peakDecay;
    const float ratio = depthRatio;

    for (int i = 0; i < n; ++i)
    {
        g += gainStep;
        const float a = g * left[i];
        const float b = g * right[i];
        const float in = envelopeInput(a, b);
        env = env * decay;
        env = in > env ? in : env;

        float dryL, dryR;
        os.delayDry(a, b, dryL, dryR);
        const v8f up = os.upsample(a, b);

        if (active)
        {
            const float scaled = env * ratio;
            const float t = scaled > 1e-4f ? scaled : 1e-4f;
            float outL, outR;
            os.downsample(outL, outR);
            os.pushShaped(shape8<curveIndex>(up, t));
            left[i] = outL;
            right[i] = outR;
        }
        else
        {
            // With the threshold at 1e9 every curve passes its input
            // unchanged, and the decimated value is not used.
            os.pushShaped(up);
            left[i] = dryL;
            right[i] = dryR;
        }
    }
    gain = g;
    peakEnv = env;
}
