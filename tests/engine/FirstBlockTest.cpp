// The first block after every prepare plays the settings it is given, whole:
// no glide from what the engine held before, however the settings arrive.

#include "DrumEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace testsig;

namespace
{
EngineSettings heavy()
{
    EngineSettings s;
    s.trimDb = 4.0f;
    s.toneFilters[1].gainDb = 5.0f;
    s.toneFilters[5].gainDb = 4.0f;
    s.transientAttack = 1.0f;
    s.comp1On = true;
    s.comp1.thresholdDb = -20.0f;
    s.comp1.ratio = 4.0f;
    s.comp1.makeupDb = 4.0f;
    s.comp2On = true;
    s.comp2.thresholdDb = -30.0f;
    s.parallelAmount = 0.6f;
    s.subAmount = 0.8f;
    s.widthOn = true;
    s.width = 1.4f;
    s.sideHighPassHz = 150.0f;
    s.eq.hpHz = 90.0f;
    s.eq.lpHz = 9000.0f;
    s.eq.bellGainDb[0] = 5.0f;
    s.driveDb = 9.0f;
    s.clipDb = 6.0f;
    s.clipType = 1;
    s.clipGainDb = 3.0f;
    s.ceilingDb = -3.0f;
    s.limiterReleaseMs = 40.0f;
    s.mix = 0.8f;
    return s;
}

EngineSettings dryAtMinusThree()
{
    EngineSettings s;
    s.mix = 0.0f;
    s.ceilingDb = -3.0f;
    return s;
}

// Renders `in` in host blocks of 512; `before` is the target the engine
// is prepared with, `first` the one the host hands over with the first
// block. `warmUp` plays a second of other material before a second
// prepare, as a host does between two playbacks.
Stereo render(const Stereo& in, double sr, const EngineSettings& before, const EngineSettings& first, bool warmUp)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(before);
    engine->prepare(sr);
    if (warmUp)
    {
        Stereo other = drumStream(sr, static_cast<size_t>(sr), 77);
        engine->process(other.l.data(), other.r.data(), static_cast<int>(other.l.size()));
        engine->prepare(sr);
    }
    Stereo out = in;
    for (size_t pos = 0; pos < out.l.size(); pos += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, out.l.size() - pos));
        engine->setTarget(first);
        engine->process(out.l.data() + pos, out.r.data() + pos, n);
    }
    return out;
}

float peak(const Stereo& s, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max({ p, std::fabs(s.l[i]), std::fabs(s.r[i]) });
    return p;
}
} // namespace

// Whatever the engine held and whenever the settings arrive, the output is
// bit for bit that of an engine that always had them.
TEST(FirstBlock, PlaysTheSettingsItIsGivenAsIfTheyHadAlwaysBeenThere)
{
    const double sr = 48000.0;
    const Stereo in = drumStream(sr, 24000, 3);
    struct Case
    {
        const char* what;
        EngineSettings before, first;
        bool warmUp;
    };
    const Case cases[] = {
        { "defaults, then heavy with the first block", EngineSettings {}, heavy(), false },
        { "heavy, then defaults with the first block", heavy(), EngineSettings {}, false },
        { "defaults, then dry at -3 dB with the first block", EngineSettings {}, dryAtMinusThree(), false },
        { "heavy played, prepared again, then dry", heavy(), dryAtMinusThree(), true },
        { "dry played, prepared again, then heavy", dryAtMinusThree(), heavy(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Stereo reference = render(in, sr, c.first, c.first, false);
        const Stereo out = render(in, sr, c.before, c.first, c.warmUp);
        for (size_t i = 0; i < in.l.size(); ++i)
        {
            ASSERT_EQ(out.l[i], reference.l[i]) << i;
            ASSERT_EQ(out.r[i], reference.r[i]) << i;
        }
    }
}

// The two figures a producer checks first, on the engine.
TEST(FirstBlock, CeilingAndDryMixHoldFromTheFirstSample)
{
    const double sr = 48000.0;
    const size_t n = 4800 + 742; // the first 100 ms of output after the latency
    const Stereo in = drumStream(sr, n, 11);

    EngineSettings ceiling;
    ceiling.ceilingDb = -3.0f;
    ceiling.clipGainDb = 6.0f; // drive the limiter hard
    const Stereo limited = render(in, sr, EngineSettings {}, ceiling, false);
    EXPECT_LE(peak(limited, 0, n), std::pow(10.0f, -3.0f / 20.0f));

    // Mix 0 with a transparent EQ, clip stage and limiter below its
    // ceiling: the output is the input, one latency late.
    EngineSettings dry;
    dry.mix = 0.0f;
    dry.ceilingDb = -0.1f;
    Stereo quiet = in;
    for (auto* ch : { &quiet.l, &quiet.r })
        for (float& v : *ch)
            v *= 0.5f;
    EngineSettings wetBefore = heavy();
    const Stereo out = render(quiet, sr, wetBefore, dry, false);
    for (size_t i = 0; i + 742 < n; ++i)
    {
        ASSERT_EQ(out.l[i + 742], quiet.l[i]) << i;
        ASSERT_EQ(out.r[i + 742], quiet.r[i]) << i;
    }
}

// Once the first block has adopted the settings, changes glide again.
TEST(FirstBlock, LaterChangesStillGlide)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(48000.0);
    EngineSettings s;
    s.trimDb = -12.0f;
    s.mix = 0.0f;
    engine->setTarget(s);
    Stereo buf(64);
    engine->process(buf.l.data(), buf.r.data(), 1);
    EXPECT_EQ(engine->getCurrent().trimDb, -12.0f);
    EXPECT_EQ(engine->currentMix(), 0.0f);

    s.trimDb = 0.0f;
    s.mix = 1.0f;
    engine->setTarget(s);
    engine->process(buf.l.data(), buf.r.data(), 64);
    EXPECT_GT(engine->getCurrent().trimDb, -12.0f);
    EXPECT_LT(engine->getCurrent().trimDb, -11.0f);
    EXPECT_GT(engine->currentMix(), 0.0f);
    EXPECT_LT(engine->currentMix(), 0.1f);

    // An empty block is no first block: the next prepare's adoption waits
    // for samples.
    engine->prepare(48000.0);
    s.trimDb = -6.0f;
    engine->setTarget(s);
    engine->process(buf.l.data(), buf.r.data(), 0);
    engine->process(buf.l.data(), buf.r.data(), 1);
    EXPECT_EQ(engine->getCurrent().trimDb, -6.0f);
}

// A stage that is switched off starts silent, not fading out from the
// settings it would have if it were on.
TEST(FirstBlock, SwitchedOffStagesStartNeutral)
{
    EngineSettings s; // compressors off at their default ratio 2, width off
    s.comp1.thresholdDb = -40.0f;
    s.comp2.thresholdDb = -40.0f;
    s.parallelAmount = 0.7f;
    s.width = 2.0f;
    s.sideGainDb = 6.0f;
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(s);
    engine->prepare(48000.0);
    Stereo in = drumStream(48000.0, 150 * 32, 5);
    for (int block = 0; block < 150; ++block)
    {
        engine->process(in.l.data() + block * 32, in.r.data() + block * 32, 32);
        ASSERT_FALSE(engine->compressor1Active()) << block;
        ASSERT_FALSE(engine->compressor2Active()) << block;
        ASSERT_TRUE(engine->widthStage().isBypassed()) << block;
    }
    EXPECT_EQ(engine->getCurrent().comp1.ratio, 1.0f);
    EXPECT_EQ(engine->getCurrent().parallelAmount, 0.0f);
}
