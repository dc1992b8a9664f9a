#include "ClipStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZUK_VECTOR_KERNELS

using namespace loudness;

namespace
{
// Shapes 4x values v with thresholds t (lane by lane); knee k = 0.75 t
// (Soft) or 0.25 t (Round): above the knee the magnitude approaches t along
// a tanh.
template <typename P, int curve>
ZUK_ALWAYS_INLINE typename P::V shapeValues(typename P::V v, typename P::V t)
{
    using V = typename P::V;
    const V m = P::abs(v);
    if constexpr (curve == Clipper::hard)
    {
        return P::withSign(P::min(m, t), v);
    }
    else
    {
        const V k = P::splat(curve == Clipper::soft ? 0.75f : 0.25f) * t;
        const V span = t - k;
        const V bent = k + span * tanhRational<P>((m - k) * (P::splat(1.0f) / span));
        return P::withSign(P::greaterSelect(m, k, bent, m), v);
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
    using P = Lanes<4>;
    P::V out;
    switch (curve)
    {
        case hard: out = shapeValues<P, hard>(P::splat(v), P::splat(threshold)); break;
        case round: out = shapeValues<P, round>(P::splat(v), P::splat(threshold)); break;
        default: out = shapeValues<P, soft>(P::splat(v), P::splat(threshold)); break;
    }
    return out[0];
}

void ClipStage::prepare(double sampleRate)
{
    peakEnv = 0.0f;
    peakDecay = static_cast<float>(std::exp(-1.0 / (0.5 * sampleRate)));
    clipper.reset();
    sinceActive = StereoOversampler::history;
}

void ClipStage::redesign(float clipDb, int clipType)
{
    depthDb = clipDb > 0.0f ? (clipDb < 12.0f ? clipDb : 12.0f) : 0.0f;
    depthRatio = std::pow(10.0f, -depthDb / 20.0f);
    curve = clipType < 0 ? 0 : (clipType > 2 ? 2 : clipType);
}

void ClipStage::process(float* left, float* right, int n, bool engaged, float& gain, float gainStep)
{
    forActiveWidth([&](auto lanes) ZUK_ALWAYS_INLINE_LAMBDA
                   { dispatch<decltype(lanes)>(left, right, n, engaged, gain, gainStep); });
}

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
    using V = typename P::V;
    StereoOversampler& os = clipper.oversampler;
    float g = gain;
    float env = peakEnv;
    const float decay = peakDecay;
    const float ratio = depthRatio;
    float* io[2] = { left, right };
    float* inL = os.input(0);
    float* inR = os.input(1);
    alignas(64) float threshold[StereoOversampler::maxRun + 16];

    for (int done = 0; done < n; done += StereoOversampler::maxRun)
    {
        const int count = n - done < StereoOversampler::maxRun ? n - done : StereoOversampler::maxRun;

        // The gain ramp, the driven samples and the threshold riding the
        // peak envelope, sample by sample.
        for (int i = 0; i < count; ++i)
        {
            g += gainStep;
            const float a = g * left[done + i];
            const float b = g * right[done + i];
            const float in = envelopeInput(a, b);
            env = env * decay;
            env = in > env ? in : env;
            const float scaled = env * ratio;
            threshold[i] = scaled > 1e-4f ? scaled : 1e-4f;
            inL[i] = a;
            inR[i] = b;
        }
        // The shaping works on whole vectors: the lanes past the run get a
        // real threshold (the oversampler gives them silence) instead of
        // scratch nobody wrote, which could be 0 (a division by zero), NaN
        // or denormal.
        std::fill(threshold + count, threshold + count + 16, threshold[count - 1]);

        if (active)
        {
            os.restoreHistory<P>();
            os.upsample<P>(count,
                           [&](V v, int t0) ZUK_ALWAYS_INLINE_LAMBDA
                           { return shapeValues<P, curveIndex>(v, P::load(threshold + t0)); });
            os.downsample<P>(count);
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(io[ch] + done, os.wet(ch), sizeof(float) * static_cast<size_t>(count));
        }
        else if (skipIdle && sinceActive >= StereoOversampler::history)
        {
            // Nothing shaped is left in the 4x history: the run only moves
            // through the input history, and the 4x values are made from it
            // when the clipper engages again.
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(io[ch] + done, os.dry(ch), sizeof(float) * static_cast<size_t>(count));
            os.passRun(count);
            continue;
        }
        else
        {
            // The 4x values are kept unshaped (every curve passes them with
            // the threshold at 1e9) and the decimated value is not used.
            os.upsample<P>(count, [](V v, int) ZUK_ALWAYS_INLINE_LAMBDA { return v; });
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(io[ch] + done, os.dry(ch), sizeof(float) * static_cast<size_t>(count));
        }
        os.endRun(count);
    }
    sinceActive = active ? 0 : std::min(sinceActive + n, StereoOversampler::history);
    gain = g;
    // Below 1e-4 the envelope can never again set the threshold (the depth
    // ratio is at most 1, the threshold at least 1e-4, and only a larger
    // new peak lifts it), so clearing it changes no sample; it lets
    // silence settle instead of decaying for a minute.
    peakEnv = env < 1e-4f ? 0.0f : env;
}
