// The engine's sleep on silence: a render with it and one without give the
// same bits, whatever happens during the silence, and the engine does
// sleep once the tails have died (and not before).
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"
#include "WidthTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
EngineSettings kick()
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
    v.eq.lp = 15000.0f;
    v.eq.bellGain[0] = 6.0f;
    v.eq.bellGain[1] = -4.0f;
    v.eq.bellGain[2] = 3.0f;
    return makeEngineSettings(v, MatchTargets {});
}

// The longest ring the user EQ makes: a 20 Hz bell at Q 10, +15 dB.
EngineSettings longBell()
{
    SnapshotValues v;
    v.mode = Mode::drums;
    v.eq.bellFreq[0] = 20.0f;
    v.eq.bellGain[0] = 15.0f;
    v.eq.bellQ[0] = 10.0f;
    return makeEngineSettings(v, MatchTargets {});
}

// Every glide field and switch moved at once: trim, mix, ceiling, clip and
// the whole mode mapping.
EngineSettings everythingElse()
{
    EngineSettings s = snare();
    s.trimDb = -6.0f;
    s.mix = 0.4f;
    s.ceilingDb = -2.0f;
    s.limiterReleaseMs = 200.0f;
    s.clipGainDb = 3.0f;
    s.widthOn = true;
    s.width = 1.5f;
    s.sideHighPassHz = 120.0f;
    s.driveDb = 6.0f;
    s.driveBias = 0.3f;
    s.comp1On = !s.comp1On;
    s.comp2On = !s.comp2On;
    return s;
}

// One stretch of the script: its input, and what happens at its start.
struct Step
{
    double seconds;
    bool hits;                    // drum hits, else +0 silence
    EngineSettings (*settings)(); // set at the start, unless null
    bool prepare = false;         // prepare again at the start
};

struct Case
{
    const char* name;
    double rate;
    std::vector<int> blocks; // host block sizes, cycled
    std::vector<Step> script;
    bool mustSleep; // the silences are long enough for the tails to die
};

struct Render
{
    std::vector<float> l, r;
    bool slept = false;
};

Render render(const Case& c, bool sleep)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setSleepEnabled(sleep);
    engine->setTarget(c.script.front().settings());
    engine->prepare(c.rate);
    const float times[3] { 0.0f, 30.0f, 120.0f }, freqs[3] { 110.0f, 70.0f, 52.0f };
    engine->subGenerator().setPitchPoints(times, freqs, 3);
    engine->analyser().start(Mode::kick);

    Render out;
    uint32_t seed = 11;
    size_t block = 0;
    for (const Step& step : c.script)
    {
        if (step.settings != nullptr)
            engine->setTarget(step.settings());
        if (step.prepare)
            engine->prepare(c.rate);
        const size_t n = static_cast<size_t>(step.seconds * c.rate);
        testsig::Stereo in(n);
        if (step.hits)
            in = testsig::drumStream(c.rate, n, seed++);
        for (size_t at = 0; at < n;)
        {
            const int m =
                static_cast<int>(std::min<size_t>(static_cast<size_t>(c.blocks[block++ % c.blocks.size()]), n - at));
            engine->process(in.l.data() + at, in.r.data() + at, m);
            out.slept |= engine->isSleeping();
            at += static_cast<size_t>(m);
        }
        out.l.insert(out.l.end(), in.l.begin(), in.l.end());
        out.r.insert(out.r.end(), in.r.begin(), in.r.end());
    }
    return out;
}

const std::vector<Case> cases {
    { "long gap after hits",
      48000.0,
      { 64 },
      { { 0.5, true, kick }, { 16.0, false, nullptr }, { 0.5, true, nullptr } },
      true },
    { "gaps shorter than the tails",
      48000.0,
      { 480 },
      { { 0.3, true, snare },
        { 0.2, false, nullptr },
        { 0.3, true, nullptr },
        { 0.05, false, nullptr },
        { 0.3, true, nullptr } },
      false },
    { "automation and mode switches in the gap",
      44100.0,
      { 333, 1, 4096 },
      { { 0.5, true, kick },
        { 16.0, false, nullptr },
        { 0.5, false, everythingElse },
        { 3.0, false, drums },
        { 0.2, false, kick },
        { 14.0, false, snare },
        { 0.5, true, nullptr } },
      true },
    { "prepare in the gap",
      96000.0,
      { 32 },
      { { 0.5, true, drums }, { 16.0, false, nullptr }, { 1.0, false, nullptr, true }, { 0.5, true, nullptr } },
      true },
    { "odd rate, single samples",
      37000.0,
      { 1, 7 },
      { { 0.3, true, snare }, { 15.0, false, nullptr }, { 0.3, true, nullptr } },
      true },
};

class SilenceSleep : public widthtest::EveryWidth
{
};

TEST_P(SilenceSleep, SleepingGivesTheSameBitsAsRunningTheChain)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Render awake = render(c, false);
        const Render asleep = render(c, true);
        ASSERT_EQ(awake.l.size(), asleep.l.size());
        EXPECT_EQ(0, std::memcmp(awake.l.data(), asleep.l.data(), awake.l.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(awake.r.data(), asleep.r.data(), awake.r.size() * sizeof(float)));
        EXPECT_FALSE(awake.slept);
        if (c.mustSleep)
            EXPECT_TRUE(asleep.slept);
    }
}

// Runs n samples of +0 through the engine; true when every output is +0.
bool silence(DrumEngine& engine, size_t n)
{
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    engine.process(l.data(), r.data(), static_cast<int>(n));
    const std::vector<float> zeros(n, 0.0f);
    return std::memcmp(l.data(), zeros.data(), n * sizeof(float)) == 0
        && std::memcmp(r.data(), zeros.data(), n * sizeof(float)) == 0;
}

TEST_P(SilenceSleep, SleepsOnlyOnceTheLongestRingHasDiedAndWakesOnTheFirstSample)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        DrumEngine engine;
        engine.setTarget(longBell());
        engine.prepare(rate);
        testsig::Stereo hit = testsig::drumStream(rate, static_cast<size_t>(0.25 * rate), 3);
        engine.process(hit.l.data(), hit.r.data(), static_cast<int>(hit.l.size()));

        // A second in, the bell still rings.
        EXPECT_FALSE(silence(engine, static_cast<size_t>(rate)));
        EXPECT_FALSE(engine.isSleeping());

        // After the tail: silent output, and asleep.
        const double tail = engine.tailSeconds();
        EXPECT_GT(tail, 1.0);
        silence(engine, static_cast<size_t>(tail * rate));
        EXPECT_TRUE(silence(engine, 64));
        EXPECT_TRUE(engine.isSleeping());

        // One non-zero sample wakes it; a -0 does too (it takes the chain).
        for (float x : { 1.0e-3f, -0.0f })
        {
            float l = x, r = 0.0f;
            engine.process(&l, &r, 1);
            EXPECT_FALSE(engine.isSleeping());
            silence(engine, static_cast<size_t>(tail * rate));
            EXPECT_TRUE(engine.isSleeping());
        }
    }
}

INSTANTIATE_WIDTHS(SilenceSleep);
} // namespace
