// The engine's output, fixed bit for bit: three settings (the full Kick
// chain, a Snare and a Drums setting with the EQ, width and a dry share),
// each switching to the next half-way so the glides run too, rendered at
// every vector width this machine runs. Each width must equal itself
// exactly however the host cuts its blocks, must equal its recorded
// fingerprint, and must stay within float rounding of the plain build.
#include "CpuWidth.h"
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"
#include "WidthTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 3.0;

EngineSettings kickFull()
{
    SnapshotValues v;
    v.mode = Mode::kick;
    v.macros.knob[0] = v.macros.knob[1] = v.macros.knob[2] = v.macros.knob[4] = 1.0f;
    v.clip = 1.0f;
    return makeEngineSettings(v, MatchTargets {});
}

EngineSettings snare()
{
    SnapshotValues v;
    v.mode = Mode::snare;
    const float knobs[5] { 1.0f, 0.5f, -0.5f, 1.0f, 0.7f };
    std::copy(knobs, knobs + 5, v.macros.knob);
    v.clip = 0.6f;
    v.clipType = 1.0f;
    v.ceilingDb = -0.3f;
    v.trimDb = 3.0f;
    return makeEngineSettings(v, MatchTargets {});
}

EngineSettings drums()
{
    SnapshotValues v;
    v.mode = Mode::drums;
    const float knobs[5] { 0.8f, 1.0f, 0.5f, 1.0f, 1.0f };
    std::copy(knobs, knobs + 5, v.macros.knob);
    v.mix = 0.7f;
    v.clip = 0.8f;
    v.clipType = 2.0f;
    v.eq.hp = 30.0f;
    v.eq.hpSlope = 1.0f;
    v.eq.lp = 15000.0f;
    v.eq.bellGain[0] = 6.0f;
    v.eq.bellGain[1] = -4.0f;
    v.eq.bellGain[2] = 3.0f;
    return makeEngineSettings(v, MatchTargets {});
}

struct Case
{
    const char* name;
    EngineSettings (*first)();
    EngineSettings (*second)();
};

const Case cases[] { { "kickFull", kickFull, snare }, { "snare", snare, drums }, { "drums", drums, kickFull } };

struct Render
{
    std::vector<float> l, r;
};

// The whole stream in blocks whose sizes cycle through cuts (a block also
// ends half-way, where the settings change).
Render render(const Case& c, const std::vector<int>& cuts)
{
    const testsig::Stereo in = testsig::drumStream(rate, static_cast<size_t>(rate * seconds), 5);
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(c.first());
    engine->prepare(rate);
    const float times[3] { 0.0f, 30.0f, 120.0f }, freqs[3] { 110.0f, 70.0f, 52.0f };
    engine->subGenerator().setPitchPoints(times, freqs, 3);
    engine->analyser().start(Mode::kick);

    Render out { in.l, in.r };
    const size_t half = out.l.size() / 2;
    size_t at = 0;
    for (size_t k = 0; at < out.l.size(); ++k)
    {
        if (at == half)
            engine->setTarget(c.second());
        const size_t end = at < half ? half : out.l.size();
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(cuts[k % cuts.size()]), end - at));
        engine->process(out.l.data() + at, out.r.data() + at, n);
        at += static_cast<size_t>(n);
    }
    return out;
}

// FNV-1a over the bits of both channels.
std::string fingerprint(const Render& x)
{
    uint64_t h = 14695981039346656037ull;
    for (const auto* channel : { &x.l, &x.r })
        for (float v : *channel)
        {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, h);
    return text;
}

// Recorded from the engine as it was before its vector code was gathered
// into one layer (GCC 12, x86-64): [case][plain, AVX2, AVX-512]. The two
// wide builds run the same operations in the same order, fused
// multiply-adds included, so they agree bit for bit.
const char* const recorded[3][3] {
    { "0x0e98633d4a2a681b", "0x0c929fb7e4642536", "0x0c929fb7e4642536" },
    { "0xfc521e1cf00056ac", "0x972bfe1988fbb5d7", "0x972bfe1988fbb5d7" },
    { "0x976cd01050dffdcc", "0x0d2ceb2bd4163890", "0x0d2ceb2bd4163890" },
};

const std::vector<int> hostBlocks { 64 };
const std::vector<int> oddCuts { 1, 7, 333, 64, 2048, 31, 512, 33, 5 };

class GoldenRender : public widthtest::EveryWidth
{
};

TEST_P(GoldenRender, EachCaseMatchesItsFingerprintAndIgnoresBlockCuts)
{
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(cases[c].name);
        const Render whole = render(cases[c], hostBlocks);
#if defined(__GNUC__) && !defined(__clang__)
        EXPECT_EQ(fingerprint(whole), recorded[c][static_cast<int>(GetParam())]);
#else
        // Another compiler fuses other multiply-adds in the wide builds.
        if (c == 0)
            std::printf("the fingerprints are recorded from GCC builds; this build checks the block cuts only\n");
#endif
        const Render cut = render(cases[c], oddCuts);
        ASSERT_EQ(cut.l.size(), whole.l.size());
        EXPECT_EQ(0, std::memcmp(cut.l.data(), whole.l.data(), whole.l.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(cut.r.data(), whole.r.data(), whole.r.size() * sizeof(float)));
    }
}

// The wider builds fuse multiply-adds the plain build rounds twice, so they
// part from it by rounding only: far below anything audible.
TEST_P(GoldenRender, StaysWithinFloatRoundingOfThePlainBuild)
{
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(cases[c].name);
        const Render wide = render(cases[c], hostBlocks);
        Render plain;
        {
            widthtest::ScopedWidth narrow(simd::Width::plain);
            plain = render(cases[c], hostBlocks);
        }
        double worst = 0.0;
        for (size_t i = 0; i < wide.l.size(); ++i)
            worst = std::max(
                { worst, std::fabs(double(wide.l[i]) - plain.l[i]), std::fabs(double(wide.r[i]) - plain.r[i]) });
        EXPECT_LE(worst, 2.0e-5) << simd::widthName(GetParam());
        std::printf("[ %s ] %s: largest difference from the plain build %.3g\n", simd::widthName(GetParam()),
                    cases[c].name, worst);
    }
}

INSTANTIATE_WIDTHS(GoldenRender);
} // namespace
