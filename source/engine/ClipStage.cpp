#include "ClipStage.h"

#include <cmath>

using namespace loudness;

namespace
{
// Shapes the eight 4x values with threshold t; knee k = 0.75 t (Soft) or
// 0.25 t (Round): above the knee the magnitude approaches t along a tanh.
template <typename P, int curve>
ZUK_ALWAYS_INLINE typename P::V shape8(typename P::V v, float t)
{
    using V = typename P::V;
    const V m = P::abs(v);
    if constexpr (curve == Clipper::hard)
    {
        return P::withSign(P::min(m, P::splat(t)), v);
    }
    else
    {
        const float k = (curve == Clipper::soft ? 0.75f : 0.25f) * t;
        const float span = t - k;
        const V kv = P::splat(k);
        const V bent = kv + P::splat(span) * tanhRational<P>((m - kv) * P::splat(1.0f / span));
        return P::withSign(P::greaterSelect(m, kv, bent, m), v);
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
        case hard: return Split::lane0(shape8<Split, hard>(Split::splat(v), threshold));
        case round: return Split::lane0(shape8<Split, round>(Split::splat(v), threshold));
        default: return Split::lane0(shape8<Split, soft>(Split::splat(v), threshold));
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

void ClipStage::process(float* left, float* right, int n, bool engaged, float& gain, float gainStep)
{
    if (runsWide)
        dispatchWide(left, right, n, engaged, gain, gainStep);
    else
        dispatch<Split>(left, right, n, engaged, gain, gainStep);
}

#if ZUK_WIDE_PATH
void ClipStage::dispatchWide(float* left, float* right, int n, bool engaged, float& gain, float gainStep)
{
    dispatch<Wide>(left, right, n, engaged, gain, gainStep);
}
#else
void ClipStage::dispatchWide(float* left, float* right, int n, bool engaged, float& gain, float gainStep)
{
    dispatch<Split>(left, right, n, engaged, gain, gainStep);
}
#endif

template <typename P>
ZUK_ALWAYS_INLINE void ClipStage::dispatch(float* left, float* right, int n, bool engaged, float& gain, float gainStep)
{
    const bool active = engaged && depthDb > 0.001f;
    switch (active ? curve : Clipper::hard)
    {
        case Clipper::soft: run<P, Clipper::soft>(left, right, n, active, gain, gainStep); break;
        case Clipper::round: run<P, Clipper::round>(left, right, n, active, gain, gainStep); break;
        default: run<P, Clipper::hard>(left, right, n, active, gain, gainStep); break;
    }
}

template <typename P, int curveIndex>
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
        const auto up = os.upsample<P>(a, b);

        if (active)
        {
            const float scaled = env * ratio;
            const float t = scaled > 1e-4f ? scaled : 1e-4f;
            float outL, outR;
            os.downsample<P>(outL, outR);
            os.pushShaped<P>(shape8<P, curveIndex>(up, t));
            left[i] = outL;
            right[i] = outR;
        }
        else
        {
            // With the threshold at 1e9 every curve passes its input
            // unchanged, and the decimated value is not used.
            os.pushShaped<P>(up);
            left[i] = dryL;
            right[i] = dryR;
        }
    }
    gain = g;
    peakEnv = env;
}
