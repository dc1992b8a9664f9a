/*
 * Checks how five macro knobs, a measured target, a ceiling and a trim become engine settings. The
 * Kick, Snare and Drums mappers are first called directly, which pins their formulas, limits and
 * switch-on thresholds. makeEngineSettings is then tested on top of them: it picks a mapper by
 * mode, then works mix, clip and EQ into the result. Expected values are often written as sums, so
 * that each term shows one contribution.
 */
#include "ModeMacros.h"

#include <cmath>
#include <utility>
#include <gtest/gtest.h>

namespace
{
// The position decides the meaning, and it differs by mode: for Kick the order is Punch, Sub,
// Click, Tight, Drive, while the fourth knob is Tail for Snare and the fifth is Width for Drums.
MacroValues knobs(float a, float b, float c, float d, float e) { return MacroValues { { a, b, c, d, e } }; }

// The arguments after the slot are frequency, Q and gain in dB. The slot is added to the message
// because a failure is reported at these shared lines.
void expectTone(const EngineSettings& s, int slot, float f, float q, float g)
{
    EXPECT_FLOAT_EQ(s.toneFilters[slot].freqHz, f) << "slot " << slot;
    EXPECT_FLOAT_EQ(s.toneFilters[slot].q, q) << "slot " << slot;
    EXPECT_FLOAT_EQ(s.toneFilters[slot].gainDb, g) << "slot " << slot;
}
} // namespace

// Later tests that pass a default target rely on these numbers, such as the -12 dB peak inside the
// Kick thresholds. A ring of 0 Hz stands for no measured ring.
TEST(MatchTargets, Defaults)
{
    const MatchTargets t;
    EXPECT_EQ(t.kick.pitchHz, 55.0f);
    EXPECT_EQ(t.kick.peakDb, -12.0f);
    EXPECT_EQ(t.snare.bodyHz, 190.0f);
    EXPECT_EQ(t.snare.ringHz, 0.0f);
    EXPECT_EQ(t.snare.peakDb, -12.0f);
    EXPECT_EQ(t.drums.peakDb, -12.0f);
    EXPECT_EQ(t.drums.rmsDb, -24.0f);
}

TEST(MapKick, NeutralKnobsStillFollowThePitch)
{
    const EngineSettings s = mapKick(knobs(0, 0, 0, 0, 0), KickTarget {}, -1.5f, 2.0f);
    EXPECT_EQ(s.trimDb, 2.0f);
    EXPECT_EQ(s.ceilingDb, -1.5f);
    expectTone(s, 0, 22.0f, 0.7f, 0.0f); // untouched default
    // With the default pitch of 55 Hz, slot 1 sits at 1.3 x 55 = 71.5 and slot 2 at 1.8 x 55 = 99,
    // both under their caps. The frequencies move with the pitch even while the gains are 0.
    expectTone(s, 1, 71.5f, 0.7f, 0.0f);
    expectTone(s, 2, 99.0f, 1.0f, 0.0f);
    expectTone(s, 3, 300.0f, 1.3f, 0.0f);
    expectTone(s, 4, 3200.0f, 0.8f, 0.0f);
    expectTone(s, 5, 6500.0f, 0.7f, 0.0f);
    EXPECT_FALSE(s.comp1On);
    EXPECT_FALSE(s.comp2On);
    EXPECT_EQ(s.clipGainDb, 0.0f);
    EXPECT_EQ(s.clipDb, 0.0f);
    EXPECT_EQ(s.transientMaxBoostDb, 15.0f);
    EXPECT_EQ(s.driveDb, 0.0f);
}

TEST(MapKick, KnobFormulas)
{
    KickTarget t;
    t.pitchHz = 120.0f; // a clamped measured pitch
    t.peakDb = -6.0f;
    const EngineSettings s = mapKick(knobs(0.5f, -0.5f, -0.25f, 0.4f, 1.0f), t, -1.0f, 3.0f);
    expectTone(s, 1, 90.0f, 0.7f, -2.0f);   // 1.3 x 120 capped at 90, Sub x 4 when negative
    expectTone(s, 2, 140.0f, 1.0f, 2.25f);  // 1.8 x 120 capped at 140
    expectTone(s, 3, 300.0f, 1.3f, -1.4f);  // Tight x -3.5
    expectTone(s, 4, 3200.0f, 0.8f, -2.0f); // Click x 8 when negative
    expectTone(s, 5, 6500.0f, 0.7f, -1.0f);
    EXPECT_FLOAT_EQ(s.transientAttack, 0.75f); // Click+ is 0
    EXPECT_FLOAT_EQ(s.transientSustain, -0.8f);
    EXPECT_EQ(s.subAmount, 0.0f);
    EXPECT_FLOAT_EQ(s.driveDb, 14.0f);
    EXPECT_FLOAT_EQ(s.driveBias, 0.25f);
    EXPECT_FLOAT_EQ(s.driveMix, 1.0f);
    EXPECT_FLOAT_EQ(s.clipDb, 2.5f);
    ASSERT_TRUE(s.comp1On);
    // Ratio is 1 + Tight + 3 x Drive, here 1 + 0.4 + 3 = 4.4.
    EXPECT_FLOAT_EQ(s.comp1.ratio, 4.4f);
    // The threshold follows the level after the trim: 3 dB of trim on a -6 dB peak, less 8, gives
    // -11 dB.
    EXPECT_FLOAT_EQ(s.comp1.thresholdDb, 3.0f - 6.0f - 8.0f);
    EXPECT_FLOAT_EQ(s.comp1.attackMs, 19.0f);
    EXPECT_EQ(s.comp1.releaseMs, 90.0f);
    EXPECT_EQ(s.comp1.kneeDb, 6.0f);
    EXPECT_EQ(s.comp1.rmsMs, 0.0f);
    EXPECT_EQ(s.comp1.makeupDb, 0.0f); // not named: default
    // The clip gain is 8 dB per unit of Drive less 5 dB per unit of transient attack: 8 - 3.75 =
    // 4.25 dB. A change to the attack formula therefore moves this value too.
    EXPECT_FLOAT_EQ(s.clipGainDb, 8.0f - 5.0f * 0.75f);

    // Sub is not symmetric: 0.5 gives 2.5 dB, 5 dB per unit against 4 below zero, and only the
    // positive side brings in subAmount.
    const EngineSettings sub = mapKick(knobs(0, 0.5f, 0, 0, 0), KickTarget {}, -1.0f, 0.0f);
    EXPECT_FLOAT_EQ(sub.subAmount, 0.45f);
    EXPECT_FLOAT_EQ(sub.toneFilters[1].gainDb, 2.5f);
}

TEST(MapKick, DriveAndAttackCases)
{
    // Drive 1, Tight 0: ratio 4 with the threshold 8 dB under the peak + trim.
    EngineSettings s = mapKick(knobs(0, 0, 0, 0, 1.0f), KickTarget {}, -1.0f, -2.0f);
    ASSERT_TRUE(s.comp1On);
    EXPECT_FLOAT_EQ(s.comp1.ratio, 4.0f);
    EXPECT_FLOAT_EQ(s.comp1.thresholdDb, -2.0f - 12.0f - 8.0f);
    EXPECT_FLOAT_EQ(s.clipDb, 2.5f);
    EXPECT_FLOAT_EQ(s.clipGainDb, 8.0f);

    // Punch 1 and Click 1: the attack is clamped to 2.
    s = mapKick(knobs(1.0f, 0, 1.0f, 0, 0.5f), KickTarget {}, -1.0f, 0.0f);
    EXPECT_EQ(s.transientAttack, 2.0f);
    // The clip gain uses the attack after its clamp: 8 x 0.5 - 5 x 2 = -6 dB.
    EXPECT_FLOAT_EQ(s.clipGainDb, 8.0f * 0.5f - 10.0f);

    // Negative drive does not drive but still lowers the clip gain.
    s = mapKick(knobs(0, 0, 0, 0, -0.5f), KickTarget {}, -1.0f, 0.0f);
    EXPECT_EQ(s.driveDb, 0.0f);
    EXPECT_FALSE(s.comp1On);
    EXPECT_FLOAT_EQ(s.clipGainDb, -4.0f);

    // Ratio strictly above 1.05: Tight 0.05 gives exactly 1.05 (off), 0.051 on.
    EXPECT_FALSE(mapKick(knobs(0, 0, 0, 0.05f, 0), KickTarget {}, -1.0f, 0.0f).comp1On);
    EXPECT_TRUE(mapKick(knobs(0, 0, 0, 0.051f, 0), KickTarget {}, -1.0f, 0.0f).comp1On);

    // Knobs outside -1..1 are limited first.
    const EngineSettings big = mapKick(knobs(0, 0, 0, 0, 3.0f), KickTarget {}, -1.0f, 0.0f);
    // The same 14 dB as Drive 1 gives.
    EXPECT_FLOAT_EQ(big.driveDb, 14.0f);
}

TEST(MapSnare, RingAndTail)
{
    // Without a measured ring the ring slot sits at 520 Hz, 0 dB, whatever Tail does.
    EngineSettings s = mapSnare(knobs(0, 0, 0, -1.0f, 0), SnareTarget {}, -1.0f, 0.0f);
    expectTone(s, 3, 520.0f, 8.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.transientSustain, -2.0f);
    expectTone(s, 0, 70.0f, 0.7f, 0.0f);
    expectTone(s, 2, 190.0f, 1.0f, 0.0f);

    SnareTarget t;
    t.ringHz = 640.0f;
    t.bodyHz = 210.0f;
    t.peakDb = -9.0f;
    s = mapSnare(knobs(0.5f, 0.4f, -0.5f, -0.6f, 0.5f), t, -0.5f, 1.0f);
    // A measured ring is cut by 10 dB per unit of negative Tail, so -0.6 gives -6 dB at the ring's
    // own frequency.
    expectTone(s, 3, 640.0f, 8.0f, -6.0f);
    expectTone(s, 1, 110.0f, 0.7f, 1.2f);
    // The body slot takes the measured frequency as it is, with no factor as in the Kick slots.
    expectTone(s, 2, 210.0f, 1.0f, 2.8f);
    expectTone(s, 4, 4500.0f, 0.9f, 3.0f);
    expectTone(s, 5, 7000.0f, 0.7f, -4.0f);
    EXPECT_FLOAT_EQ(s.transientSustain, -1.2f);
    EXPECT_FLOAT_EQ(s.transientAttack, 0.4f);
    EXPECT_FLOAT_EQ(s.driveDb, 6.0f);
    EXPECT_FLOAT_EQ(s.driveBias, 0.075f);
    EXPECT_FLOAT_EQ(s.driveMix, 0.8f);
    EXPECT_FLOAT_EQ(s.clipDb, 1.0f);
    ASSERT_TRUE(s.comp1On);
    EXPECT_FLOAT_EQ(s.comp1.ratio, 1.0f + 1.0f + 1.5f);
    EXPECT_FLOAT_EQ(s.comp1.attackMs, 17.5f);
    EXPECT_EQ(s.comp1.releaseMs, 120.0f);
    EXPECT_FLOAT_EQ(s.comp1.thresholdDb, 1.0f - 9.0f - 8.0f);
    // The same rule as for Kick: 8 x 0.5 less 5 x the attack of 0.4 leaves 2 dB.
    EXPECT_FLOAT_EQ(s.clipGainDb, 4.0f - 2.0f);

    s = mapSnare(knobs(0, 0, 0, 0.5f, 0), t, -1.0f, 0.0f);
    // Tail lengthens more steeply than it shortens: 3 per unit above zero, 2 per unit below.
    EXPECT_FLOAT_EQ(s.transientSustain, 1.5f);
    EXPECT_EQ(s.toneFilters[3].gainDb, 0.0f); // positive Tail leaves the ring alone
    EXPECT_FALSE(s.comp1On);
}

TEST(MapDrums, StrictThresholdsAndWidth)
{
    // A knob at exactly 0.02 still counts as neutral, so both compressors, the drive and the width
    // stage stay off.
    EngineSettings s = mapDrums(knobs(0.02f, 0.02f, 0, 0.02f, 0.02f), DrumsTarget {}, -1.0f, 0.0f);
    EXPECT_FALSE(s.comp2On);
    EXPECT_FALSE(s.comp1On);
    EXPECT_FALSE(s.widthOn);
    EXPECT_EQ(s.driveDb, 0.0f);
    expectTone(s, 0, 20.0f, 0.7f, 0.0f);

    s = mapDrums(knobs(0.021f, 0, 0, 0, 0.01f), DrumsTarget {}, -1.0f, 0.0f);
    ASSERT_TRUE(s.comp2On);
    // Half the first knob: 0.021 / 2. Just past the threshold the parallel path comes in at a tiny
    // amount, not with a jump.
    EXPECT_FLOAT_EQ(s.parallelAmount, 0.0105f);
    // The parallel compressor is set from the RMS level, not the peak: trim 0, RMS -24, less 3
    // gives -27 dB.
    EXPECT_FLOAT_EQ(s.comp2.thresholdDb, -24.0f - 3.0f);
    EXPECT_EQ(s.comp2.ratio, 6.0f);
    EXPECT_EQ(s.comp2.attackMs, 3.0f);
    EXPECT_EQ(s.comp2.releaseMs, 70.0f);
    EXPECT_EQ(s.comp2.makeupDb, 6.0f);
    EXPECT_EQ(s.comp2.rmsMs, 0.0f);
    EXPECT_FALSE(s.widthOn); // Width 0.01 leaves the stage off

    s = mapDrums(knobs(-1.0f, 0, 0, 0, -1.0f), DrumsTarget {}, -1.0f, 0.0f);
    EXPECT_TRUE(s.widthOn);
    // Width is 1 + 0.5 x the knob: -1 gives 0.5 here, and 0.6 gives 1.3 below. The side high-pass
    // is set for the widening case and stays at 0 for this narrowing one.
    EXPECT_FLOAT_EQ(s.width, 0.5f);
    EXPECT_EQ(s.sideHighPassHz, 0.0f);
    EXPECT_FLOAT_EQ(s.transientAttack, -1.5f); // not clamped
    EXPECT_FALSE(s.comp2On);

    DrumsTarget t;
    t.peakDb = -4.0f;
    t.rmsDb = -15.0f;
    s = mapDrums(knobs(1.0f, 0.5f, 0.8f, 0.5f, 0.6f), t, -1.0f, 2.0f);
    EXPECT_FLOAT_EQ(s.transientAttack, 1.5f);
    expectTone(s, 4, 3500.0f, 0.8f, 2.0f);
    EXPECT_FLOAT_EQ(s.comp2.thresholdDb, 2.0f - 15.0f - 3.0f);
    EXPECT_FLOAT_EQ(s.parallelAmount, 0.5f);
    ASSERT_TRUE(s.comp1On);
    // Unlike comp2, this one starts from the peak: 2 - 4 - 10 - 3.5 = -15.5 dB.
    EXPECT_FLOAT_EQ(s.comp1.thresholdDb, 2.0f - 4.0f - 10.0f - 3.5f);
    EXPECT_EQ(s.comp1.attackMs, 12.0f);
    EXPECT_EQ(s.comp1.releaseMs, 150.0f);
    EXPECT_EQ(s.comp1.kneeDb, 8.0f);
    EXPECT_EQ(s.comp1.rmsMs, 10.0f);
    EXPECT_FLOAT_EQ(s.comp1.makeupDb, 5.0f);
    EXPECT_FLOAT_EQ(s.comp1.ratio, 3.75f);
    EXPECT_FLOAT_EQ(s.clipDb, 0.75f);
    expectTone(s, 1, 90.0f, 0.7f, 4.0f);
    expectTone(s, 3, 300.0f, 1.2f, -2.0f);
    expectTone(s, 5, 10000.0f, 0.7f, 3.0f);
    EXPECT_FLOAT_EQ(s.driveDb, 3.0f);
    EXPECT_FLOAT_EQ(s.driveBias, 0.1f);
    EXPECT_FLOAT_EQ(s.driveMix, 0.15f);
    EXPECT_TRUE(s.widthOn);
    EXPECT_FLOAT_EQ(s.width, 1.3f);
    EXPECT_EQ(s.sideHighPassHz, 120.0f);
    // The attack of 1.5 takes off 5 x 1.5 = 7.5 dB, leaving -6.5.
    EXPECT_FLOAT_EQ(s.clipGainDb, 1.0f - 7.5f);
}

TEST(MakeEngineSettings, PicksTheModeAndFinishesMixClipAndEq)
{
    SnapshotValues v;
    v.mode = Mode::kick;
    v.macros = knobs(0, 0, 0, 0, 1.0f); // mapper: clipDb 2.5, clipGainDb 8
    v.mix = 0.5f;
    v.clip = 0.5f;
    v.clipType = 1.0f;
    v.ceilingDb = -2.0f;
    v.trimDb = 1.0f;
    v.eq.hp = 100.0f;
    MatchTargets targets;
    targets.kick.peakDb = -20.0f;

    EngineSettings s = makeEngineSettings(v, targets);
    EXPECT_FLOAT_EQ(s.comp1.thresholdDb, 1.0f - 20.0f - 8.0f); // the Kick mapper with the Kick target
    EXPECT_EQ(s.mix, 0.5f);
    // Mix scales the mapper's share only: 2.5 x 0.5 = 1.25. The Clip knob then adds 12 dB per
    // unit, unscaled, so 0.5 adds 6.
    EXPECT_FLOAT_EQ(s.clipDb, 7.25f); // min(1.25 + 6, 12)
    EXPECT_FLOAT_EQ(s.clipGainDb, 4.0f + 6.0f);
    EXPECT_EQ(s.clipType, 1);
    EXPECT_EQ(s.ceilingDb, -2.0f);
    EXPECT_EQ(s.eq.hpHz, 100.0f);

    v.clip = 1.0f; // the clip depth is capped at 12 dB
    v.mix = 1.0f;
    s = makeEngineSettings(v, targets);
    EXPECT_EQ(s.clipDb, 12.0f);
    // The depth would be 2.5 + 12 = 14.5 and is held at 12, but the gain has no such cap and
    // reaches 20 dB.
    EXPECT_FLOAT_EQ(s.clipGainDb, 8.0f + 12.0f);

    v.mix = 1.7f; // limited to 0..1
    v.clip = -1.0f;
    v.clipType = 1.5f; // ties to even
    s = makeEngineSettings(v, targets);
    EXPECT_EQ(s.mix, 1.0f);
    // A negative Clip counts as 0, which leaves the mapper's 2.5 dB.
    EXPECT_FLOAT_EQ(s.clipDb, 2.5f);
    EXPECT_EQ(s.clipType, 2);
    v.clipType = 0.5f;
    EXPECT_EQ(makeEngineSettings(v, targets).clipType, 0);

    v.mode = Mode::snare;
    v.macros = knobs(0, 0, 0, 0, 0);
    targets.snare.bodyHz = 230.0f;
    // Each mode reads its own target: the changed snare body shows up in slot 2 only once the mode
    // is snare.
    EXPECT_EQ(makeEngineSettings(v, targets).toneFilters[2].freqHz, 230.0f);
    v.mode = Mode::drums;
    v.macros = knobs(0, 0, 0, 0, -1.0f);
    EXPECT_TRUE(makeEngineSettings(v, targets).widthOn);

    v.mix = std::nanf(""); // a broken value gives a defined record
    v.clip = std::nanf("");
    v.clipType = std::nanf("");
    s = makeEngineSettings(v, targets);
    // A NaN mix falls back to fully on, and a NaN clip type to 0.
    EXPECT_EQ(s.mix, 1.0f);
    EXPECT_EQ(s.clipType, 0);
    EXPECT_TRUE(std::isfinite(s.clipDb));
}

TEST(MakeEngineSettings, ModeRoundsTiesToEven)
{
    // Values are rounded, then limited to the three modes: -3 ends at kick and 7 at drums. 0.5
    // goes to the even 0 and 1.5 to the even 2. NaN lands on drums, the top of the range, whereas
    // a NaN clip type gives 0.
    const std::pair<float, Mode> cases[] = {
        { 0.5f, Mode::kick },  { 0.51f, Mode::snare }, { 1.5f, Mode::drums },          { -3.0f, Mode::kick },
        { 7.0f, Mode::drums }, { 1.0f, Mode::snare },  { std::nanf(""), Mode::drums },
    };
    for (const auto& [raw, mode] : cases)
        EXPECT_EQ(modeFromRaw(raw), mode) << raw;
}
