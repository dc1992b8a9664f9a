// The loudness stages and the sub generator in the engine's chain.

#include "DrumEngine.h"
#include "LoudnessTestUtil.h"
#include "ModeMacros.h"

#include <gtest/gtest.h>

#include <memory>

using namespace loudtest;

namespace
{
constexpr double rate = 48000.0;

// Kick with Punch, Sub, Click and Drive at 1 and the clip control at 1:
// every loudness stage and the sub engaged.
EngineSettings fullKick(float ceilingDb = -1.0f)
{
    SnapshotValues v;
    v.mode = Mode::kick;
    v.macros.knob[0] = 1.0f;
    v.macros.knob[1] = 1.0f;
    v.macros.knob[2] = 1.0f;
    v.macros.knob[4] = 1.0f;
    v.clip = 1.0f;
    v.ceilingDb = ceilingDb;
    return makeEngineSettings(v, MatchTargets {});
}

struct Stereo
{
    std::vector<float> l, r;
};

// Kicks every 200 ms: a falling sine body and a click, levels up to +6 dBFS.
Stereo kicks(int n)
{
    Stereo s { std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n)) };
    const auto nz = noise(n, 1.0, 21);
    const int period = static_cast<int>(0.2 * rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const int t = i % period;
        if (t == 0)
            phase = 0.0;
        const double ts = t / rate;
        phase += 2 * pi * (50.0 + 70.0 * std::exp(-ts * 40.0)) / rate;
        const double level = 0.5 + 1.5 * ((i / period) % 4) / 3.0;
        const double body = level * std::exp(-ts * 10.0) * std::sin(phase);
        const double click = level * std::exp(-ts * 500.0) * nz[static_cast<size_t>(i)];
        s.l[static_cast<size_t>(i)] = static_cast<float>(body + 0.5 * click);
        s.r[static_cast<size_t>(i)] = static_cast<float>(body - 0.3 * click);
    }
    return s;
}

Stereo render(const EngineSettings& settings, Stereo s, int block)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(settings);
    engine->prepare(rate);
    const int n = static_cast<int>(s.l.size());
    for (int i = 0; i < n; i += block)
        engine->process(s.l.data() + i, s.r.data() + i, std::min(block, n - i));
    return s;
}
} // namespace

TEST(LoudnessChain, FullKickChainNeverExceedsTheCeiling)
{
    const Stereo in = kicks(48000);
    for (float ceilingDb : { 0.0f, -1.0f, -6.0f })
    {
        const EngineSettings s = fullKick(ceilingDb);
        ASSERT_GT(s.driveDb, 0.0f);
        ASSERT_GT(s.clipDb, 0.0f);
        ASSERT_GT(s.subAmount, 0.0f);
        const Stereo out = render(s, in, 512);
        const float ceiling = std::pow(10.0f, ceilingDb / 20.0f);
        float peak = 0.0f;
        for (size_t i = 0; i < in.l.size(); ++i)
            peak = std::max({ peak, std::fabs(out.l[i]), std::fabs(out.r[i]) });
        EXPECT_LE(peak, ceiling) << ceilingDb;
        EXPECT_GT(peak, 0.9f * ceiling) << "the chain is loud enough to reach the ceiling";
    }
}

TEST(LoudnessChain, OutputDoesNotDependOnTheHostBlockSizeWithEveryStageEngaged)
{
    const Stereo in = kicks(24000);
    const Stereo reference = render(fullKick(), in, 32);
    for (int block : { 1, 7, 33, 64, 1000 })
    {
        const Stereo out = render(fullKick(), in, block);
        for (size_t i = 0; i < in.l.size(); ++i)
        {
            ASSERT_EQ(out.l[i], reference.l[i]) << "block " << block << " sample " << i;
            ASSERT_EQ(out.r[i], reference.r[i]) << "block " << block << " sample " << i;
        }
    }
}

TEST(LoudnessChain, EngagedStagesKeepTheLatency)
{
    // A small click (under the limiter's threshold) through drive, clipper
    // and limiter, all engaged: it comes out P + e + 70 samples later (the
    // 4x filters ring around it, symmetrically).
    EngineSettings s;
    s.driveDb = 6.0f;
    s.clipDb = 3.0f;
    s.clipType = 1;
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(s);
    engine->prepare(rate);
    std::vector<float> l(4000, 0.0f), r(4000, 0.0f);
    l[100] = r[100] = 0.2f;
    engine->process(l.data(), r.data(), 4000);
    size_t peak = 0;
    for (size_t i = 0; i < l.size(); ++i)
        if (std::fabs(l[i]) > std::fabs(l[peak]))
            peak = i;
    EXPECT_EQ(static_cast<int>(peak) - 100, engine->latencySamples());
    EXPECT_EQ(engine->latencySamples(), 742);
}

TEST(LoudnessChain, SubReachesBothChannelsAlikeAndOnlyWithItsAmount)
{
    // The same kicks with and without the sub: the sub adds low end in both
    // channels alike; with amount 0 the output is bit-identical to a chain
    // whose generator never synced.
    EngineSettings base;
    base.ceilingDb = 0.0f;
    Stereo in = kicks(48000);
    for (size_t i = 0; i < in.l.size(); ++i)
    {
        in.l[i] *= 0.2f; // the limiter stays out of it
        in.r[i] *= 0.2f;
    }
    EngineSettings withSub = base;
    withSub.subAmount = 1.0f;

    auto run = [&](const EngineSettings& s, bool curve)
    {
        auto engine = std::make_unique<DrumEngine>();
        engine->setTarget(s);
        engine->prepare(rate);
        if (curve)
        {
            const float t[2] = { 0.0f, 40.0f }, f[2] = { 110.0f, 50.0f };
            engine->subGenerator().setPitchPoints(t, f, 2);
        }
        Stereo out = in;
        engine->process(out.l.data(), out.r.data(), static_cast<int>(out.l.size()));
        return std::make_pair(out, engine->subGenerator().getSyncCount());
    };
    const auto [plain, plainSyncs] = run(base, false);
    const auto [silentSub, silentSyncs] = run(base, true);
    const auto [sub, subSyncs] = run(withSub, true);
    EXPECT_GT(silentSyncs, 0u);
    EXPECT_EQ(plain.l, silentSub.l);
    EXPECT_EQ(plain.r, silentSub.r);

    double diffL = 0.0, diffSide = 0.0;
    for (size_t i = 0; i < in.l.size(); ++i)
    {
        const double dl = sub.l[i] - plain.l[i], dr = sub.r[i] - plain.r[i];
        diffL += dl * dl;
        diffSide += (dl - dr) * (dl - dr);
    }
    EXPECT_GT(diffL, 1.0);
    EXPECT_LT(diffSide, 1e-6 * diffL) << "the sub is the same in both channels";
}
