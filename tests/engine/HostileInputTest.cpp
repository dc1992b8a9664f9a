// Hostile host samples at the engine: NaN, infinities, denormals and huge
// values, for one sample and for a whole block, with every stage engaged.
// The engine treats a non-finite sample as silence and limits magnitudes to
// 1e4 at its input; these tests pin that form exactly and show that no
// state (filters, envelopes, sub generator, limiter, clip envelope,
// analyser) stays poisoned afterwards.

#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Kick, snare and hat pattern at 120 bpm, peaks around -3 dBFS.
std::vector<float> drums(int n, uint32_t seed, bool right)
{
    std::vector<float> v(static_cast<size_t>(n));
    testsig::Noise source(seed);
    for (int i = 0; i < n; ++i)
    {
        const double noise = source.nextDouble();
        const double t = i / rate;
        const double tk = std::fmod(t, 0.5);
        const double ts = std::fmod(t + 0.25, 1.0);
        const double th = std::fmod(t, 0.125);
        const double kickPhase = 2.0 * 3.14159265358979 * (50.0 * tk + 1.6 * (1.0 - std::exp(-tk / 0.02)));
        double x = 0.6 * std::exp(-tk / 0.18) * std::sin(kickPhase);
        x += 0.35 * std::exp(-ts / 0.09) * (0.6 * noise + 0.4 * std::sin(2.0 * 3.14159265358979 * 190.0 * ts));
        x += 0.08 * std::exp(-th / 0.015) * noise * (right ? 1.0 : 0.7);
        v[static_cast<size_t>(i)] = static_cast<float>(x);
    }
    return v;
}

// Kick mode with every macro pushed, then every remaining stage forced on:
// both compressors, sub, drive, width with side high-pass, all EQ sections,
// clipping and a dry share through the mix.
EngineSettings everyStageEngaged()
{
    SnapshotValues v;
    v.mode = Mode::kick;
    for (float& k : v.macros.knob)
        k = 1.0f;
    v.mix = 0.8f;
    v.clip = 1.0f;
    v.clipType = 2.0f;
    v.ceilingDb = -1.0f;
    v.eq.hp = 30.0f;
    v.eq.hpSlope = 2.0f;
    v.eq.lp = 16000.0f;
    v.eq.lpSlope = 2.0f;
    v.eq.bellGain[0] = 9.0f;
    v.eq.bellGain[1] = -6.0f;
    v.eq.bellGain[2] = 12.0f;
    EngineSettings s = makeEngineSettings(v, MatchTargets {});
    s.comp1On = true;
    s.comp2On = true;
    s.parallelAmount = std::max(s.parallelAmount, 0.5f);
    s.subAmount = 1.0f;
    s.driveDb = std::max(s.driveDb, 12.0f);
    s.driveBias = std::max(s.driveBias, 0.2f);
    s.widthOn = true;
    s.width = 1.6f;
    s.sideHighPassHz = 120.0f;
    return s;
}

struct Rendered
{
    std::vector<float> left, right;
};

// The stream through one engine in host blocks of blockSize.
Rendered render(std::vector<float> left, std::vector<float> right, const EngineSettings& settings, bool analyse = false,
                DrumEngine* keep = nullptr)
{
    DrumEngine local;
    DrumEngine& e = keep != nullptr ? *keep : local;
    e.setTarget(settings);
    e.prepare(rate);
    if (analyse)
        e.analyser().start(Mode::kick);
    const int n = static_cast<int>(left.size());
    for (int i = 0; i < n; i += blockSize)
        e.process(left.data() + i, right.data() + i, std::min(blockSize, n - i));
    return { std::move(left), std::move(right) };
}

bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct HostileCase
{
    const char* name;
    float value;
    float sameAs; // the finite sample the engine must treat it as
    int length;   // bad samples in a row
};

const float quietNaN = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// The bad samples start mid-block, 0.5 s in; a whole block of them spans
// two host blocks, so a block boundary falls inside it as well.
const HostileCase hostileCases[] = {
    { "NaN_1", quietNaN, 0.0f, 1 },
    { "NaN_block", quietNaN, 0.0f, blockSize },
    { "PlusInf_1", infinity, 0.0f, 1 },
    { "PlusInf_block", infinity, 0.0f, blockSize },
    { "MinusInf_1", -infinity, 0.0f, 1 },
    { "MinusInf_block", -infinity, 0.0f, blockSize },
    { "Plus1e30_1", 1.0e30f, 1.0e4f, 1 },
    { "Plus1e30_block", 1.0e30f, 1.0e4f, blockSize },
    { "Minus1e30_1", -1.0e30f, -1.0e4f, 1 },
    { "Minus1e30_block", -1.0e30f, -1.0e4f, blockSize },
    { "FltMax_block", FLT_MAX, 1.0e4f, blockSize },
    { "Denormal_1", 1.0e-40f, 1.0e-40f, 1 },
    { "Denormal_block", -3.0e-42f, -3.0e-42f, blockSize },
};

constexpr int badStart = 24000 + 100;

class HostileInput : public ::testing::TestWithParam<HostileCase>
{
};

// A bad sample is processed exactly like its safe stand-in: silence for
// non-finite values, +-1e4 for huge ones. Finite input is therefore never
// changed by the guard, and the analyser hears the same stand-ins.
TEST_P(HostileInput, EngineTreatsBadSamplesAsTheirSafeStandIn)
{
    const HostileCase c = GetParam();
    const int n = 48000;
    auto l = drums(n, 11, false), r = drums(n, 12, true);
    auto lBad = l, rBad = r, lSafe = l, rSafe = r;
    for (int i = badStart; i < badStart + c.length; ++i)
    {
        lBad[static_cast<size_t>(i)] = c.value;
        rBad[static_cast<size_t>(i)] = -c.value;
        lSafe[static_cast<size_t>(i)] = c.sameAs;
        rSafe[static_cast<size_t>(i)] = -c.sameAs;
    }

    DrumEngine a, b;
    const Rendered bad = render(lBad, rBad, everyStageEngaged(), true, &a);
    const Rendered safe = render(lSafe, rSafe, everyStageEngaged(), true, &b);
    EXPECT_TRUE(bitIdentical(bad.left, safe.left));
    EXPECT_TRUE(bitIdentical(bad.right, safe.right));

    a.analyser().finish();
    b.analyser().finish();
    const AnalysisSummary sa = a.analyser().makeSummary();
    const AnalysisSummary sb = b.analyser().makeSummary();
    EXPECT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0);
}

// Output finite and under the ceiling throughout; one lookahead after the
// bad samples have passed through the whole chain the engine states are
// finite, and within a few seconds the output is back on the clean stream's
// output: no filter, envelope or oscillator stays poisoned.
TEST_P(HostileInput, EngineRecoversOntoTheCleanStream)
{
    const HostileCase c = GetParam();
    const int n = static_cast<int>(rate * 4.5);
    const auto l = drums(n, 21, false), r = drums(n, 22, true);
    auto lBad = l, rBad = r;
    for (int i = badStart; i < badStart + c.length; ++i)
    {
        lBad[static_cast<size_t>(i)] = c.value;
        rBad[static_cast<size_t>(i)] = c.value;
    }

    static const Rendered clean = render(drums(static_cast<int>(rate * 4.5), 21, false),
                                         drums(static_cast<int>(rate * 4.5), 22, true), everyStageEngaged());
    DrumEngine e;
    const Rendered bad = render(lBad, rBad, everyStageEngaged(), true, &e);

    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    int nonFinite = 0, overCeiling = 0;
    for (int i = 0; i < n; ++i)
    {
        for (float y : { bad.left[static_cast<size_t>(i)], bad.right[static_cast<size_t>(i)] })
        {
            nonFinite += std::isfinite(y) ? 0 : 1;
            overCeiling += std::fabs(y) > ceiling ? 1 : 0;
        }
    }
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(overCeiling, 0);

    // The last 0.5 s: every stage has settled back onto the clean run.
    double worst = 0.0;
    for (int i = n - 24000; i < n; ++i)
    {
        worst = std::max(
            worst,
            static_cast<double>(std::fabs(bad.left[static_cast<size_t>(i)] - clean.left[static_cast<size_t>(i)])));
        worst = std::max(
            worst,
            static_cast<double>(std::fabs(bad.right[static_cast<size_t>(i)] - clean.right[static_cast<size_t>(i)])));
    }
    EXPECT_LT(worst, 1.0e-3) << c.name;

    EXPECT_TRUE(std::isfinite(e.inputPeakDb()));
    EXPECT_TRUE(std::isfinite(e.compressor1().gainReductionDb()));
    EXPECT_TRUE(std::isfinite(e.compressor2().gainReductionDb()));
    EXPECT_TRUE(std::isfinite(e.subGenerator().getCurrentHz()));
    EXPECT_TRUE(std::isfinite(e.subGenerator().detector().getPitchHz()));
    EXPECT_TRUE(std::isfinite(static_cast<float>(e.subGenerator().voice(0).phase)));
    EXPECT_TRUE(std::isfinite(static_cast<float>(e.subGenerator().voice(1).phase)));

    e.analyser().finish();
    const AnalysisSummary s = e.analyser().makeSummary();
    EXPECT_EQ(s.valid, 1);
    const auto* fields = reinterpret_cast<const unsigned char*>(&s);
    for (size_t off = 16; off + 4 <= sizeof s; off += 4)
    {
        float f;
        std::memcpy(&f, fields + off, 4);
        EXPECT_TRUE(std::isfinite(f)) << "summary byte " << off;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, HostileInput, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info)
                         { return std::string(info.param.name); });

// Whole blocks of every kind of bad value, back to back and mixed with
// music, through a prepared engine in odd block sizes: the engine's own
// states never turn non-finite.
TEST(HostileInputMix, AlternatingBadBlocksNeverPoisonTheEngine)
{
    DrumEngine e;
    e.setTarget(everyStageEngaged());
    e.prepare(rate);
    e.analyser().start(Mode::drums);

    const float values[] = { quietNaN, infinity, -infinity, 1.0e30f, -1.0e30f,
                             FLT_MAX,  -FLT_MAX, 1.0e-40f,  FLT_MIN, 1.0e4f };
    const auto music = drums(48000, 5, false);
    std::vector<float> l(777), r(777);
    testsig::Noise random(99);
    size_t pos = 0;
    int nonFinite = 0;
    for (int block = 0; block < 400; ++block)
    {
        const int size = 1 + static_cast<int>((random.bits() >> 8) % 777u);
        const bool hostile = (block % 3) == 1;
        for (int i = 0; i < size; ++i)
        {
            const uint32_t s = random.bits();
            const float m = music[pos++ % music.size()];
            l[static_cast<size_t>(i)] = hostile && (s >> 30) != 0 ? values[(s >> 4) % std::size(values)] : m;
            r[static_cast<size_t>(i)] = hostile && (s >> 29) % 2 != 0 ? values[(s >> 12) % std::size(values)] : m;
        }
        e.process(l.data(), r.data(), size);
        for (int i = 0; i < size; ++i)
            nonFinite += (std::isfinite(l[static_cast<size_t>(i)]) && std::isfinite(r[static_cast<size_t>(i)])) ? 0 : 1;
        EXPECT_TRUE(std::isfinite(e.inputPeakDb())) << block;
    }
    EXPECT_EQ(nonFinite, 0);
    EXPECT_TRUE(std::isfinite(e.compressor1().gainReductionDb()));
    EXPECT_TRUE(std::isfinite(e.subGenerator().getCurrentHz()));

    e.analyser().finish();
    const AnalysisSummary summary = e.analyser().makeSummary();
    const auto* fields = reinterpret_cast<const unsigned char*>(&summary);
    for (size_t off = 16; off + 4 <= sizeof summary; off += 4)
    {
        float f;
        std::memcpy(&f, fields + off, 4);
        EXPECT_TRUE(std::isfinite(f)) << "summary byte " << off;
    }
}
} // namespace
