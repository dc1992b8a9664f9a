/*
 * Drives a whole DrumEngine through its public calls and checks what comes out: samples, latency,
 * glided settings and which stages are running. A test hands over settings with setTarget, calls
 * prepare for a sample rate, then feeds stereo buffers to process, which overwrites them in place.
 * Targets set before the first block apply whole, while later ones are picked up at control block
 * boundaries of 32 samples and glide or switch there. Many tests therefore choose call lengths
 * that start or stop exactly on such a boundary, and changing a length shifts what the following
 * checks see. Expected values are mostly recomputed from the glide formula or compared bit for
 * bit.
 */
#include "DrumEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace testsig;

namespace
{
// The first block after prepare plays the settings the engine finds
// whole; the tests of glides change them after it.
void playFirstBlock(DrumEngine& engine)
{
    // One full control block, so the caller's next process call starts on a boundary and its first
    // sample runs the control update.
    Stereo first(controlBlockSize);
    engine.process(first.l.data(), first.r.data(), controlBlockSize);
}

// Settings that move many stages away from neutral at once: trim, tone filters, transients, first
// compressor, width, EQ and clip gain. The mix of 0.7 keeps both the dry and the processed path
// audible in the result.
EngineSettings busySettings()
{
    EngineSettings s;
    s.trimDb = -3.0f;
    s.toneFilters[1].gainDb = 4.0f;
    s.toneFilters[4].gainDb = -5.0f;
    s.transientAttack = 1.5f;
    s.transientSustain = -1.0f;
    s.comp1On = true;
    s.comp1.thresholdDb = -24.0f;
    s.comp1.ratio = 4.0f;
    s.comp1.attackMs = 5.0f;
    s.comp1.rmsMs = 0.0f;
    s.comp1.makeupDb = 3.0f;
    s.widthOn = true;
    s.width = 1.5f;
    s.sideHighPassHz = 120.0f;
    s.eq.hpHz = 80.0f;
    s.eq.hpSlope = 2;
    s.eq.bellGainDb[1] = 4.0f;
    s.clipGainDb = 2.0f;
    s.mix = 0.7f;
    return s;
}

// Starts from the defaults, so whatever busySettings changed and this does not name returns to its
// default. Switching between the two thus exercises stages fading out as well as stages coming in.
EngineSettings otherSettings()
{
    EngineSettings s;
    s.comp2On = true;
    s.comp2.thresholdDb = -30.0f;
    s.comp2.ratio = 6.0f;
    s.comp2.makeupDb = 6.0f;
    s.parallelAmount = 0.5f;
    s.eq.lpHz = 6000.0f;
    s.clipType = 2;
    s.mix = 1.0f;
    return s;
}

// Runs `in` through a freshly prepared engine in blocks chosen by
// `nextSize`, switching the target at the given stream positions (the
// blocks are cut there so every run switches at the same sample).
template <typename SizeFn>
Stereo render(const Stereo& in, double sr, SizeFn nextSize)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(sr);
    // Set after prepare but before the first block, so these settings still apply whole. The
    // glides under test start at the switch.
    engine->setTarget(busySettings());
    // 20000 is 625 control blocks of 32, so the new target arrives on a control block boundary.
    const size_t switchAt = 20000;

    Stereo out = in;
    size_t pos = 0;
    // nextSize must return at least 1, since a size of 0 would leave pos where it is and loop
    // forever.
    while (pos < out.size())
    {
        size_t n = static_cast<size_t>(nextSize());
        // With blocks of 33, 606 of them reach 19998 and this cuts the next one to 2. Without the
        // cut pos could step over switchAt, the equality below would never hold and the target
        // would not change.
        if (pos < switchAt)
            n = std::min(n, switchAt - pos);
        n = std::min(n, out.size() - pos);
        engine->process(out.l.data() + pos, out.r.data() + pos, static_cast<int>(n));
        pos += n;
        if (pos == switchAt)
            engine->setTarget(otherSettings());
    }
    return out;
}
} // namespace

TEST(DrumEngine, OutputDoesNotDependOnTheHostBlockSize)
{
    const double sr = 48000.0;
    const Stereo in = drumStream(sr, 48000, 5);
    const Stereo reference = render(in, sr, [] { return 32; });

    // Something must actually happen for the comparison to mean anything.
    double diff = 0.0;
    // Sums the magnitude of the left output, not a difference from the input. Passing 100 over
    // 48000 samples takes an average of about 0.002, so silent renders cannot count as a match.
    for (size_t i = 0; i < in.size(); ++i)
        diff += std::fabs(reference.l[i]);
    ASSERT_GT(diff, 100.0);

    // Sizes below, just around and far above the control block: 1 and 31 split it over several
    // calls, 33 drifts across its boundaries, and 1000 holds many of them in one call.
    for (int size : { 1, 31, 33, 1000 })
    {
        const Stereo out = render(in, sr, [size] { return size; });
        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_EQ(out.l[i], reference.l[i]) << "block " << size << " sample " << i;
            ASSERT_EQ(out.r[i], reference.r[i]) << "block " << size << " sample " << i;
        }
    }

    Noise pick(99);
    // The leading 1 keeps the size above zero. For next() between -1 and 1 the sizes run from 1 to
    // 701. The generator is captured by reference so that each call draws a new size.
    const Stereo mixed = render(in, sr, [&pick] { return 1 + int((pick.next() * 0.5f + 0.5f) * 700.0f); });
    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_EQ(mixed.l[i], reference.l[i]) << "sample " << i;
        ASSERT_EQ(mixed.r[i], reference.r[i]) << "sample " << i;
    }
}

TEST(DrumEngine, ImpulseArrivesExactlyAfterTheReportedLatency)
{
    struct Case
    {
        double sr;
        int latency;
    };
    auto engine = std::make_unique<DrumEngine>();
    // The expected values follow 12 ms plus 2 ms plus a fixed 70 samples: at 48000 Hz that is 576
    // + 96 + 70 = 742, and at 44100 Hz 529 + 88 + 70 = 687. One engine serves all three rates, so
    // prepare must also clear what the previous rate left behind.
    for (const Case& c : { Case { 44100.0, 687 }, Case { 48000.0, 742 }, Case { 96000.0, 1414 } })
    {
        engine->setTarget(EngineSettings {});
        engine->prepare(c.sr);
        EXPECT_EQ(engine->latencySamples(), c.latency);

        const size_t at = 100;
        Stereo buf(4000);
        buf.l[at] = 1.0f;
        buf.r[at] = 1.0f;
        engine->process(buf.l.data(), buf.r.data(), static_cast<int>(buf.size()));
        size_t first = 0;
        // The comparison with zero is exact, so even a tiny sample ahead of the impulse fails the
        // test. If nothing comes out, first ends at 4000 and the latency check fails too.
        while (first < buf.size() && buf.l[first] == 0.0f && buf.r[first] == 0.0f)
            ++first;
        EXPECT_EQ(static_cast<int>(first - at), c.latency) << c.sr;
    }
}

TEST(DrumEngine, MixZeroGivesTheTrimmedInputDelayed)
{
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s = busySettings();
    s.eq = EqSettings {}; // the EQ follows the mix, keep it transparent here
    s.clipGainDb = 0.0f;
    s.trimDb = -6.0f;
    s.mix = 0.0f;
    // Set before prepare, so trim and mix hold their final values from the first sample and no
    // glide disturbs the exact comparison.
    engine->setTarget(s);
    engine->prepare(sr);

    const Stereo in = drumStream(sr, 20000, 8);
    Stereo out = in;
    engine->process(out.l.data(), out.r.data(), static_cast<int>(out.size()));

    const int d = engine->latencySamples();
    // The fixed part is 32 + 32 + 6 = 70 samples. The dry path must be delayed by the full sum, or
    // it would not line up with the processed path when the two are mixed.
    ASSERT_EQ(d, engine->lookaheadSamples() + 32 + 32 + engine->limiterWindowSamples() + 6);
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i + size_t(d) < out.size(); ++i)
    {
        // Bit equality leaves room for a single multiplication by g. A later stage applying a gain
        // even slightly off 1 to the dry signal would break it.
        ASSERT_EQ(out.l[i + size_t(d)], g * in.l[i]) << i;
        ASSERT_EQ(out.r[i + size_t(d)], g * in.r[i]) << i;
    }
}

TEST(DrumEngine, MixGlidesWithTwentyMillisecondsAndSnaps)
{
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(sr);
    EXPECT_EQ(engine->currentMix(), 1.0f);
    playFirstBlock(*engine);

    EngineSettings s;
    s.mix = 0.0f;
    engine->setTarget(s);
    Stereo buf(960); // one time constant
    engine->process(buf.l.data(), buf.r.data(), 960);
    // 960 samples are 20 ms at 48 kHz, so exp(-1), about 0.368, of the distance from 1 to 0 is
    // left.
    EXPECT_NEAR(engine->currentMix(), std::exp(-1.0), 1e-3);

    for (int i = 0; i < 20; ++i)
        engine->process(buf.l.data(), buf.r.data(), 960);
    // After 21 time constants the plain exponential would still hold about 8e-10, so exact zero
    // shows that the glide snaps to its target.
    EXPECT_EQ(engine->currentMix(), 0.0f);
}

TEST(DrumEngine, TrimGlidesByTheControlStepThenSnapsAndStopsRedesigning)
{
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(sr);
    playFirstBlock(*engine);

    EngineSettings s;
    s.trimDb = -12.0f;
    engine->setTarget(s);
    // The share of the remaining distance covered per control block: 32 / 960 = 0.0333, giving 1 -
    // exp(-0.0333) = 0.0328.
    const float k = 1.0f - std::exp(-32.0f / (0.02f * 48000.0f));
    EXPECT_NEAR(k, 0.0328, 5e-5);

    Stereo buf(32);
    float previous = 0.0f;
    int blocks = 0;
    // Each pass is one control block. The first step goes from 0 to about -0.393 dB, and the loop
    // ends when the value equals the target exactly, which needs the snap.
    while (engine->getCurrent().trimDb != -12.0f && blocks < 1000)
    {
        engine->process(buf.l.data(), buf.r.data(), 32);
        const float now = engine->getCurrent().trimDb;
        // Compared bit for bit, so the expression has to round as the engine's does. An
        // algebraically equal rewrite may fail in the last bit.
        if (now != -12.0f)
            EXPECT_EQ(now, previous + (-12.0f - previous) * k) << blocks; // 3.28 % of the distance
        else // the snap comes only within 1e-4 x 12 of the target
            EXPECT_LT(std::fabs(-12.0f - (previous + (-12.0f - previous) * k)), 0.0012f);
        previous = now;
        ++blocks;
    }
    ASSERT_LT(blocks, 1000);
    // The distance 12 x exp(-n / 30) falls below 0.0012 after about 277 blocks, so an early snap
    // would show up here.
    EXPECT_GT(blocks, 250);

    const auto redesigns = engine->redesignCount();
    for (int i = 0; i < 100; ++i)
    {
        engine->setTarget(s); // the same settings, block after block
        engine->process(buf.l.data(), buf.r.data(), 32);
    }
    EXPECT_EQ(engine->redesignCount(), redesigns);
    // The input gain has ramped to its target as well.
    EXPECT_NEAR(engine->currentTrimGain(), std::pow(10.0f, -12.0f / 20.0f), 1e-6);
}

TEST(DrumEngine, CopiedFieldsTakeEffectAtTheNextControlBlock)
{
    // The clip type and filter slope are discrete, so they switch at a boundary instead of
    // gliding. The call lengths place the checks: 64 samples end on a boundary, 1 sample opens the
    // next block, 31 complete it, and 1 more opens the one after.
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(48000.0);
    Stereo buf(64);
    engine->process(buf.l.data(), buf.r.data(), 64);
    // Read after the first blocks so that the initial design is not counted. Each of the two
    // changes below then adds exactly one redesign.
    auto redesigns = engine->redesignCount();

    EngineSettings s;
    s.clipType = 1;
    engine->setTarget(s);
    engine->process(buf.l.data(), buf.r.data(), 1);
    EXPECT_EQ(engine->getCurrent().clipType, 1);
    EXPECT_EQ(engine->redesignCount(), redesigns + 1);

    s.eq.lpSlope = 2;
    engine->setTarget(s);
    engine->process(buf.l.data(), buf.r.data(), 31); // still inside the control block
    EXPECT_EQ(engine->getCurrent().eq.lpSlope, 1);
    engine->process(buf.l.data(), buf.r.data(), 1);
    EXPECT_EQ(engine->getCurrent().eq.lpSlope, 2);
    EXPECT_EQ(engine->redesignCount(), redesigns + 2);
}

// Follows the compressor through its life cycle: reducing gain, switched off but still fading,
// inactive with its state held, and switched on again. Stopping it while it still changes the
// level would be heard as a jump.
TEST(DrumEngine, SwitchedOffCompressorRunsUntilNeutral)
{
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings on;
    on.comp1On = true;
    on.comp1.ratio = 4.0f;
    on.comp1.thresholdDb = -30.0f;
    on.comp1.makeupDb = 2.0f;
    on.comp1.releaseMs = 100.0f;
    engine->setTarget(on);
    engine->prepare(sr);

    // A steady loud tone builds up gain reduction.
    const Stereo tone { [&]
                        {
                            Stereo s(0);
                            s.l = sine(sr, 200.0, 9600, 0.5);
                            s.r = s.l;
                            return s;
                        }() };
    Stereo buf = tone;
    // 9600 samples are 300 control blocks, so the loop below starts on a boundary.
    engine->process(buf.l.data(), buf.r.data(), static_cast<int>(buf.size()));
    ASSERT_TRUE(engine->compressor1Active());
    ASSERT_GT(engine->compressor1().gainReductionDb(), 5.0f);

    EngineSettings off = on;
    off.comp1On = false;
    off.comp1.thresholdDb = -10.0f; // frozen while switched off
    engine->setTarget(off);

    // Silence from here: the gain reduction releases while the ratio and the
    // makeup glide to neutral.
    int blocks = 0;
    bool sawInactive = false;
    Stereo silence(32);
    while (blocks < 2000 && !sawInactive)
    {
        // One sample is enough to run the control update, so the values can be read right after
        // the decision. The 31 samples at the end of the loop complete the block and keep the next
        // pass aligned.
        engine->process(silence.l.data(), silence.r.data(), 1); // runs the control update
        const auto& c = engine->getCurrent().comp1;
        EXPECT_EQ(c.thresholdDb, -30.0f);
        const float gr = engine->compressor1().gainReductionDb();
        // The two checks cover both directions: an inactive compressor must have ratio, makeup and
        // gain reduction near neutral, and one whose ratio or makeup is not yet neutral must still
        // be active.
        if (!engine->compressor1Active())
        {
            sawInactive = true;
            EXPECT_LE(c.ratio, 1.01f);
            EXPECT_LE(c.makeupDb, 0.05f);
            EXPECT_LE(gr, 0.051f);
        }
        if (c.ratio > 1.01f || c.makeupDb > 0.05f)
            ASSERT_TRUE(engine->compressor1Active()) << blocks;
        engine->process(silence.l.data(), silence.r.data(), 31);
        ++blocks;
    }
    ASSERT_TRUE(sawInactive);
    // At the 3.28 % step the ratio alone, 1 + 3 x exp(-n / 30), needs about 172 blocks to get down
    // to 1.01. Far fewer would mean a hard switch.
    EXPECT_GT(blocks, 10);

    // Inactive: the state is frozen, not reset.
    const float frozen = engine->compressor1().gainReductionDb();
    // A loud tone would move the gain reduction if the compressor still ran, so an unchanged value
    // proves it is skipped. 3200 samples are 100 control blocks, which keeps the next call on a
    // boundary.
    buf = tone;
    engine->process(buf.l.data(), buf.r.data(), 3200);
    EXPECT_EQ(engine->compressor1().gainReductionDb(), frozen);
    EXPECT_FALSE(engine->compressor1Active());

    // Switching on jumps to the new settings at ratio 1 and 0 dB makeup.
    EngineSettings again = on;
    again.comp1.thresholdDb = -20.0f;
    engine->setTarget(again);
    engine->process(silence.l.data(), silence.r.data(), 1);
    EXPECT_EQ(engine->getCurrent().comp1.thresholdDb, -20.0f);
    // The ratio restarts from 1, not from its old value, and one step takes it to about 1.098. At
    // ratio 1 the threshold can jump to -20 without changing the level.
    EXPECT_FLOAT_EQ(engine->getCurrent().comp1.ratio, 1.0f + 3.0f * (1.0f - std::exp(-32.0f / 960.0f)));
    EXPECT_TRUE(engine->compressor1Active());
}

TEST(DrumEngine, EqHighPassSweepsInFromFifteenHertzAndOutBelowSixteen)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(EngineSettings {});
    engine->prepare(48000.0);
    playFirstBlock(*engine);
    const float k = controlGlideCoefficient(48000.0);

    EngineSettings s;
    s.eq.hpHz = 80.0f;
    engine->setTarget(s);
    Stereo buf(32);
    engine->process(buf.l.data(), buf.r.data(), 32);
    // A frequency of 0 means off, so the glide enters at 15 Hz instead: the first step gives 15 +
    // 65 x 0.0328, about 17.1 Hz.
    EXPECT_FLOAT_EQ(engine->getCurrent().eq.hpHz, 15.0f + (80.0f - 15.0f) * k);
    for (int i = 0; i < 600; ++i)
        engine->process(buf.l.data(), buf.r.data(), 32);
    EXPECT_EQ(engine->getCurrent().eq.hpHz, 80.0f);

    s.eq.hpHz = 0.0f;
    engine->setTarget(s);
    float last = 80.0f;
    int blocks = 0;
    // On the way out the glide heads for 15 Hz, not 0. From 80 Hz the distance 65 x exp(-n / 30)
    // drops below 1 after about 126 blocks, and that step sets the frequency to 0.
    while (engine->getCurrent().eq.hpHz > 0.0f && blocks < 2000)
    {
        last = engine->getCurrent().eq.hpHz;
        EXPECT_NE(engine->userEq().section(0).getCoeffs().b0, 1.0); // still filtering
        engine->process(buf.l.data(), buf.r.data(), 32);
        ++blocks;
    }
    ASSERT_EQ(engine->getCurrent().eq.hpHz, 0.0f);
    // It was removed on the first step that took it below 16 Hz.
    EXPECT_GE(last, 16.0f);
    // Repeats the glide step from the last audible value: it must land below 16 Hz, so the filter
    // was not removed a step too soon.
    EXPECT_LT(15.0f + (last - 15.0f) * (1.0f - k), 16.0f);
    // A b0 of 1 and an a1 of 0 belong to a section that passes its input through unchanged.
    EXPECT_EQ(engine->userEq().section(0).getCoeffs().b0, 1.0);
    EXPECT_EQ(engine->userEq().section(0).getCoeffs().a1, 0.0);

    // The low-pass mirrors it at 22 kHz / 21 kHz.
    s.eq.lpHz = 5000.0f;
    engine->setTarget(s);
    engine->process(buf.l.data(), buf.r.data(), 32);
    // One step down from 22000 Hz towards 5000 Hz covers about 557 Hz and gives about 21443 Hz.
    EXPECT_FLOAT_EQ(engine->getCurrent().eq.lpHz, 22000.0f + (5000.0f - 22000.0f) * k);
}

TEST(DrumEngine, PrepareClearsTheEqStates)
{
    // A resonant low-pass rings for a long time; after prepare the same
    // settings must start from silence.
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s;
    s.eq.lpHz = 300.0f;
    s.eq.lpSlope = 2;
    s.eq.bellGainDb[0] = 12.0f;
    s.eq.bellQ[0] = 10.0f;
    s.mix = 0.0f; // the dry path reaches the EQ directly
    engine->setTarget(s);
    engine->prepare(sr);

    Stereo buf = drumStream(sr, 4800, 3);
    engine->process(buf.l.data(), buf.r.data(), static_cast<int>(buf.size()));

    // The target is left alone, so the same resonant filters are designed again and only their
    // memory may differ. The exact zeros below also catch drum samples left in a delay line.
    engine->prepare(sr);
    Stereo silence(4800);
    engine->process(silence.l.data(), silence.r.data(), static_cast<int>(silence.size()));
    for (size_t i = 0; i < silence.size(); ++i)
    {
        ASSERT_EQ(silence.l[i], 0.0f) << i;
        ASSERT_EQ(silence.r[i], 0.0f) << i;
    }
}

TEST(DrumEngine, InputPeakIsPublishedPerBlock)
{
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s;
    s.trimDb = -6.0f;
    engine->setTarget(s);
    engine->prepare(48000.0);
    Stereo buf(100);
    buf.r[40] = -0.5f;
    buf.l[41] = 0.25f;
    engine->process(buf.l.data(), buf.r.data(), 100);
    // The peak is taken by magnitude over both channels and after the trim, so -0.5 on the right
    // wins over 0.25 on the left: -6.02 - 6 = -12.02 dB.
    EXPECT_FLOAT_EQ(engine->inputPeakDb(), 20.0f * std::log10(0.5f * std::pow(10.0f, -6.0f / 20.0f)));

    // An empty block publishes the -120 dB floor instead of keeping the last peak, so a meter does
    // not stick.
    engine->process(buf.l.data(), buf.r.data(), 0);
    EXPECT_EQ(engine->inputPeakDb(), -120.0f);
    Stereo silence(10);
    engine->process(silence.l.data(), silence.r.data(), 10);
    EXPECT_EQ(engine->inputPeakDb(), -120.0f);
}

TEST(DrumEngine, BadSamplesDoNotPoisonTheChain)
{
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s = busySettings();
    // Brings in the second compressor and an RMS detector, since a bad value caught in a running
    // state could stay there long after the sample has passed.
    s.comp2On = true;
    s.parallelAmount = 1.0f;
    s.comp1.rmsMs = 10.0f;
    engine->setTarget(s);
    engine->prepare(sr);

    Stereo buf = drumStream(sr, 24000, 4);
    buf.l[1000] = std::nanf("");
    buf.r[1001] = INFINITY;
    buf.l[1002] = -INFINITY;
    // Finite, so a check for NaN and infinity alone lets them through, yet 1e30 squared exceeds
    // the float limit of about 3.4e38, and so does 3e38 doubled.
    buf.r[3000] = 1.0e30f;
    buf.l[3001] = -3.0e38f;
    engine->process(buf.l.data(), buf.r.data(), static_cast<int>(buf.size()));
    for (size_t i = 0; i < buf.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(buf.l[i])) << i;
        ASSERT_TRUE(std::isfinite(buf.r[i])) << i;
    }
    // And the chain still plays afterwards.
    Stereo after = drumStream(sr, 24000, 5);
    engine->process(after.l.data(), after.r.data(), static_cast<int>(after.size()));
    double energy = 0.0;
    for (size_t i = 0; i < after.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(after.l[i]));
        energy += after.l[i] * after.l[i];
    }
    // A chain stuck at zero would pass the finite checks, so the output must also carry energy.
    EXPECT_GT(energy, 1.0);
}

TEST(DrumEngine, NonFiniteSettingsAreHeldNotAdopted)
{
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s;
    // A glide that took in a NaN would stay NaN from then on, as would whatever is computed from
    // it. A bad field therefore keeps its current value, here the default trim of 0 dB, both in
    // prepare and while processing.
    s.trimDb = std::nanf("");
    s.toneFilters[2].gainDb = INFINITY;
    s.width = std::nanf("");
    s.widthOn = true;
    s.mix = std::nanf("");
    engine->setTarget(s);
    engine->prepare(48000.0);
    EXPECT_EQ(engine->getCurrent().trimDb, 0.0f);

    Stereo buf = drumStream(48000.0, 4800, 6);
    engine->process(buf.l.data(), buf.r.data(), 4800);
    for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_TRUE(std::isfinite(buf.l[i]) && std::isfinite(buf.r[i])) << i;
    EXPECT_EQ(engine->getCurrent().trimDb, 0.0f);
}

TEST(DrumEngine, OddSampleRatesAndAnUnpreparedEngineAreSafe)
{
    auto engine = std::make_unique<DrumEngine>();
    Stereo buf(64);
    buf.l[3] = 0.5f;
    engine->process(buf.l.data(), buf.r.data(), 64); // not prepared: untouched
    EXPECT_EQ(buf.l[3], 0.5f);
    EXPECT_EQ(engine->inputPeakDb(), -120.0f);

    // The last three are not usable rates, so prepare has to settle on one of its own.
    for (double sr : { 8000.0, 22050.0, 192000.0, 384000.0, 0.0, -5.0, std::nan("") })
    {
        engine->setTarget(busySettings());
        engine->prepare(sr);
        // Uses the rate the engine settled on, because sr itself may be zero, negative or NaN
        // here.
        Stereo in = drumStream(engine->getSampleRate(), 5000, 9);
        engine->process(in.l.data(), in.r.data(), 5000);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_TRUE(std::isfinite(in.l[i]) && std::isfinite(in.r[i])) << sr;
    }
    engine->prepare(384000.0);
    // 12 ms and 2 ms at 384000 Hz plus the fixed 70 samples. The engine was last prepared with
    // NaN, so this also shows that a valid rate takes over fully afterwards.
    EXPECT_EQ(engine->latencySamples(), 4608 + 768 + 70);
}

TEST(DrumEngine, WidthAndParallelShareFadeOutWhenSwitchedOff)
{
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings on;
    on.widthOn = true;
    on.width = 2.0f;
    on.sideHighPassHz = 120.0f;
    on.comp2On = true;
    on.parallelAmount = 0.8f;
    engine->setTarget(on);
    engine->prepare(48000.0);
    // Checked before any block is processed: prepare alone must already put the target in force.
    EXPECT_FALSE(engine->widthStage().isBypassed());
    EXPECT_TRUE(engine->compressor2Active());
    playFirstBlock(*engine);

    EngineSettings off = on;
    off.widthOn = false;
    off.comp2On = false;
    off.width = 0.3f; // ignored while switched off
    engine->setTarget(off);

    Stereo buf(32);
    engine->process(buf.l.data(), buf.r.data(), 32);
    EXPECT_LT(engine->getCurrent().width, 2.0f);
    EXPECT_LT(engine->getCurrent().parallelAmount, 0.8f);
    EXPECT_TRUE(engine->compressor2Active()); // still fading out

    int blocks = 0;
    // Waits for both stages, as each ends its fade in its own time. The parallel share alone needs
    // about 200 blocks to fall from 0.8 to 0.001 at the 3.28 % step.
    while ((!engine->widthStage().isBypassed() || engine->compressor2Active()) && blocks < 5000)
    {
        engine->process(buf.l.data(), buf.r.data(), 32);
        ++blocks;
    }
    EXPECT_TRUE(engine->widthStage().isBypassed());
    EXPECT_FALSE(engine->widthStage().sideHighPassActive());
    EXPECT_FALSE(engine->compressor2Active());
    // Exactly 1, so the width headed for neutral and the 0.3 set while switched off was never
    // followed.
    EXPECT_EQ(engine->getCurrent().width, 1.0f);
    EXPECT_EQ(engine->getCurrent().sideHighPassHz, 0.0f);
    EXPECT_LE(engine->getCurrent().parallelAmount, 0.001f);
    EXPECT_GT(blocks, 20); // a fade, not a jump
}

TEST(DrumEngine, AnalyserHearsTheRawInputBeforeTheTrim)
{
    const double sr = 48000.0;
    auto engine = std::make_unique<DrumEngine>();
    EngineSettings s = busySettings();
    s.trimDb = -12.0f; // must not reach the analyser
    engine->setTarget(s);
    engine->prepare(sr);
    engine->analyser().start(Mode::kick);

    auto reference = std::make_unique<HitAnalyser>();
    reference->prepare(sr);
    reference->start(Mode::kick);

    const Stereo in = drumStream(sr, 48000, 21);
    // Feeds the untrimmed input directly, one sample at a time, while the engine gets it in a
    // single call. Agreement thus also shows that the engine passes on each sample once and in
    // order.
    for (size_t i = 0; i < in.size(); ++i)
        reference->processSample(in.l[i], in.r[i]);
    Stereo buf = in;
    engine->process(buf.l.data(), buf.r.data(), static_cast<int>(buf.size()));

    engine->analyser().finish();
    reference->finish();
    const AnalysisSummary a = engine->analyser().makeSummary();
    const AnalysisSummary b = reference->makeSummary();
    // Two empty summaries would compare equal, so at least one hit must have been found.
    EXPECT_GT(b.hitCount, 0);
    EXPECT_EQ(a.hitCount, b.hitCount);
    EXPECT_EQ(a.peakDb, b.peakDb);
    // Compares raw bytes, including padding if the struct has any, so makeSummary must fill the
    // whole struct the same way each time.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}
