// The across-time oversampler at every vector width this machine runs: each
// against the textbook 4x stage, and the widths against each other, over
// runs of every length the engine can hand it.

#include "OversamplingKernel.h"
#include "OversamplingReference.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Noise is driven through StereoOversampler in randomly cut runs, and its delayed dry and shaped
// wet samples are collected into an Output. runWidth holds that loop once as a template, and run4,
// run8 and run16 instantiate it per lane count. expectMatchesReference then replays the same input
// one sample at a time through Reference4x. The wide versions are built only under ZUK_WIDE_PATH
// and called only once simd::supports has said yes.
ZUK_VECTOR_KERNELS

using namespace loudness;

namespace
{
struct Output
{
    std::vector<float> dryL, dryR, wetL, wetR;
};

// Shaping that is not linear, so a mix-up of phases or lanes shows.
template <typename P>
ZUK_ALWAYS_INLINE typename P::V bend(typename P::V v)
{
    // The drive of 1.7 must equal the one in expectMatchesReference's shape, or the wet comparison
    // fails for reasons unrelated to the filters.
    return tanhRational<P>(v * P::splat(1.7f));
}

template <typename P>
ZUK_ALWAYS_INLINE void runWidth(const std::vector<float>& l, const std::vector<float>& r, Output& out)
{
    using V = typename P::V;
    auto os = std::make_unique<StereoOversampler>();
    // The fixed seed cuts the input at the same places for each lane count, so comparing two
    // widths compares nothing but the width.
    testsig::Noise random(5);
    size_t pos = 0;
    while (pos < l.size())
    {
        // The length falls between 1 and maxRun, so the loop always advances, and is then cut to
        // what is left: at pos 2990 of 3000 it is at most 10.
        const int n =
            static_cast<int>(std::min<size_t>(1 + (random.bits() >> 16) % StereoOversampler::maxRun, l.size() - pos));
        for (int i = 0; i < n; ++i)
        {
            os->input(0)[i] = l[pos + size_t(i)];
            os->input(1)[i] = r[pos + size_t(i)];
        }
        // Both input channels are filled for all n samples before this call, and the same n goes
        // to downsample and endRun.
        os->upsample<P>(n, [](V v, int) ZUK_ALWAYS_INLINE_LAMBDA { return bend<P>(v); });
        os->downsample<P>(n);
        for (int i = 0; i < n; ++i)
        {
            out.dryL.push_back(os->dry(0)[i]);
            out.dryR.push_back(os->dry(1)[i]);
            out.wetL.push_back(os->wet(0)[i]);
            out.wetR.push_back(os->wet(1)[i]);
        }
        os->endRun(n);
        pos += size_t(n);
    }
}

Output run4(const std::vector<float>& l, const std::vector<float>& r)
{
    Output o;
    runWidth<Lanes<4>>(l, r, o);
    return o;
}

#if ZUK_WIDE_PATH
ZUK_TARGET_WIDE Output run8(const std::vector<float>& l, const std::vector<float>& r)
{
    Output o;
    runWidth<Lanes<8>>(l, r, o);
    return o;
}

ZUK_TARGET_WIDEST Output run16(const std::vector<float>& l, const std::vector<float>& r)
{
    Output o;
    runWidth<Lanes<16>>(l, r, o);
    return o;
}
#endif

std::vector<float> noise(size_t n, uint32_t seed, float level)
{
    std::vector<float> x(n);
    testsig::Noise source(seed);
    for (auto& v : x)
        v = level * source.next();
    return x;
}

void expectMatchesReference(const Output& o, const std::vector<float>& l, const std::vector<float>& r, const char* what)
{
    loudtest::Reference4x refL, refR;
    auto shape = [](float v) { return static_cast<float>(std::tanh(1.7 * v)); };
    double worst = 0.0;
    for (size_t i = 0; i < l.size(); ++i)
    {
        const auto a = refL.process(l[i], shape);
        const auto b = refR.process(r[i], shape);
        // The dry delay is exact.
        ASSERT_EQ(o.dryL[i], a.first) << what << " at " << i;
        ASSERT_EQ(o.dryR[i], b.first) << what << " at " << i;
        worst = std::max({ worst, std::fabs(double(o.wetL[i]) - a.second), std::fabs(double(o.wetR[i]) - b.second) });
    }
    // The wet path gets a tolerance because the reference sums in double and shapes with
    // std::tanh, where bend uses tanhRational.
    EXPECT_LT(worst, 2e-6) << what;
}
} // namespace

TEST(Oversampler, EveryWidthMatchesTheTextbookStageOverRandomRuns)
{
    const auto l = noise(3000, 11, 0.9f);
    const auto r = noise(3000, 12, 0.6f);
    const Output o4 = run4(l, r);
    expectMatchesReference(o4, l, r, "4 lanes");
#if ZUK_WIDE_PATH
    if (simd::supports(simd::Width::avx2))
    {
        const Output o8 = run8(l, r);
        expectMatchesReference(o8, l, r, "8 lanes");
        // Nested in the 8-lane branch because o8 is what the 16 lanes are compared with.
        if (simd::supports(simd::Width::avx512))
        {
            // Same operations in the same order per sample: the same bits.
            const Output o16 = run16(l, r);
            EXPECT_EQ(o16.wetL, o8.wetL);
            EXPECT_EQ(o16.wetR, o8.wetR);
        }
    }
#endif
}

// The left channel is loud and the right silent, so anything leaking across shows as a nonzero
// right sample.
TEST(Oversampler, ChannelsStayApart)
{
    const auto l = noise(600, 21, 0.8f);
    const std::vector<float> silence(l.size(), 0.0f);
    const Output o = run4(l, silence);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(o.wetR[i], 0.0f) << i;
}
