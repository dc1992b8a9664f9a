/*
 * Turns one mode's five knobs, its measured targets and the global controls into a complete
 * EngineSettings record. makeEngineSettings picks the mapper for the mode; the mapper limits the
 * knobs, starts from a default record and fills in tone, transient, drive and compressor values.
 * The user EQ, mix and clip controls are applied afterwards, because the mapper returns a whole
 * new record and mix has to scale the clipping it chose. No state is kept between calls, so equal
 * inputs give equal settings.
 */
#include "ModeMacros.h"

#include <algorithm>
#include <cmath>

namespace
{
float limit(float x, float lo, float hi, float fallback)
{
    // std::max(lo, x) would turn NaN into lo, which for a knob means hard at -1, so NaN takes the
    // fallback instead. Infinities end up at the limits.
    if (std::isnan(x))
        return fallback;
    return std::min(hi, std::max(lo, x));
}

float clamp(float x, float lo, float hi) { return std::min(hi, std::max(lo, x)); }
float pos(float x) { return std::max(0.0f, x); }

struct Knobs
{
    float k[5];
    explicit Knobs(const MacroValues& m)
    {
        for (int i = 0; i < 5; ++i)
            k[i] = limit(m.knob[i], -1.0f, 1.0f, 0.0f);
    }
};

// Fields that a mapper does not touch, such as the drive values when its drive knob is at or below
// 0, keep their EngineSettings defaults.
EngineSettings startFrom(float ceilingDb, float trimDb)
{
    EngineSettings s;
    s.trimDb = trimDb;
    s.ceilingDb = ceilingDb;
    return s;
}

void setTone(EngineSettings& s, int slot, float freqHz, float q, float gainDb)
{
    // The slot is not range-checked; the mappers use 0 to 5.
    s.toneFilters[slot] = { freqHz, q, gainDb };
}

int roundTiesToEven(float x, int lo, int hi)
{
    if (std::isnan(x))
        return lo;
    // Limiting before the conversion keeps the cast to int defined for huge or infinite values.
    return static_cast<int>(std::nearbyint(clamp(x, float(lo), float(hi))));
}
} // namespace

EngineSettings mapKick(const MacroValues& macros, const KickTarget& target, float ceilingDb, float trimDb)
{
    const Knobs m(macros);
    const float punch = m.k[0], sub = m.k[1], click = m.k[2], tight = m.k[3], drive = m.k[4];
    const float f0 = target.pitchHz;
    EngineSettings s = startFrom(ceilingDb, trimDb);

    // Click only adds attack, while Punch works both ways: both at 1 give 2.5, limited to 2.
    s.transientAttack = clamp(pos(click) + 1.5f * punch, -2.0f, 2.0f);
    s.transientMaxBoostDb = 15.0f;
    // Both low bands follow the measured pitch within fixed limits: 55 Hz puts them at 99 Hz and
    // 71.5 Hz.
    setTone(s, 2, clamp(1.8f * f0, 70.0f, 140.0f), 1.0f, 4.5f * punch);
    setTone(s, 1, clamp(1.3f * f0, 45.0f, 90.0f), 0.7f, sub * (sub > 0.0f ? 5.0f : 4.0f));
    s.subAmount = 0.9f * pos(sub);
    setTone(s, 4, 3200.0f, 0.8f, click * (click > 0.0f ? 10.0f : 8.0f));
    setTone(s, 5, 6500.0f, 0.7f, 4.0f * click);
    s.transientSustain = -2.0f * tight;
    // The sign flips on purpose of the factors: Tight at 1 cuts 3.5 dB here, at -1 it adds 1.5 dB.
    setTone(s, 3, 300.0f, 1.3f, tight * (tight > 0.0f ? -3.5f : -1.5f));

    if (drive > 0.0f)
    {
        s.driveDb = 14.0f * drive;
        s.driveBias = 0.25f * drive;
        // The mix jumps to 0.6 as soon as drive leaves 0 and reaches 1 at full drive.
        s.driveMix = 0.6f + 0.4f * drive;
        s.clipDb = 2.5f * drive;
    }

    // The ratio doubles as the on switch: Tight alone up to 0.05 leaves the compressor untouched,
    // Drive at 0.5 gives 2.5.
    const float r = 1.0f + 3.0f * pos(drive) + pos(tight);
    if (r > 1.05f)
    {
        s.comp1On = true;
        s.comp1.ratio = r;
        // The trim moves the threshold by the same amount: a -12 dB peak with 3 dB of trim gives
        // -17 dB.
        s.comp1.thresholdDb = trimDb + target.peakDb - 8.0f;
        s.comp1.attackMs = 8.0f + 22.0f * pos(punch);
        s.comp1.releaseMs = 90.0f;
        s.comp1.kneeDb = 6.0f;
        s.comp1.rmsMs = 0.0f;
    }

    // Outside the drive branch, so negative drive lowers it too. More attack also takes gain off:
    // full drive with attack 2 gives 8 - 10 = -2 dB.
    s.clipGainDb = 8.0f * drive - 5.0f * pos(s.transientAttack);
    return s;
}

EngineSettings mapSnare(const MacroValues& macros, const SnareTarget& target, float ceilingDb, float trimDb)
{
    const Knobs m(macros);
    const float crack = m.k[0], body = m.k[1], snap = m.k[2], tail = m.k[3], drive = m.k[4];
    const float fr = target.ringHz;
    EngineSettings s = startFrom(ceilingDb, trimDb);

    setTone(s, 0, 70.0f, 0.7f, 0.0f);
    setTone(s, 1, 110.0f, 0.7f, 3.0f * body);
    setTone(s, 2, target.bodyHz, 1.0f, 7.0f * body);
    // With a measured ring, Tail below 0 notches it out by up to 10 dB.
    if (fr > 0.0f)
        setTone(s, 3, fr, 8.0f, -10.0f * pos(-tail));
    else
        setTone(s, 3, 520.0f, 8.0f, 0.0f);
    // Positive Tail lengthens by up to 3, negative shortens by up to 2, on top of the ring notch
    // above.
    s.transientSustain = tail > 0.0f ? 3.0f * tail : 2.0f * tail;
    setTone(s, 4, 4500.0f, 0.9f, 6.0f * crack);
    setTone(s, 5, 7000.0f, 0.7f, 8.0f * snap);
    s.transientAttack = clamp(1.2f * crack + 0.4f * snap, -2.0f, 2.0f);
    s.transientMaxBoostDb = 15.0f;

    if (drive > 0.0f)
    {
        s.driveDb = 12.0f * drive;
        s.driveBias = 0.15f * drive;
        s.driveMix = 0.6f + 0.4f * drive;
        s.clipDb = 2.0f * drive;
    }

    const float r = 1.0f + 2.5f * pos(body) + 3.0f * pos(drive);
    if (r > 1.05f)
    {
        s.comp1On = true;
        s.comp1.ratio = r;
        s.comp1.releaseMs = 120.0f;
        s.comp1.kneeDb = 6.0f;
        s.comp1.rmsMs = 0.0f;
        s.comp1.attackMs = 10.0f + 15.0f * pos(crack);
        s.comp1.thresholdDb = trimDb + target.peakDb - 8.0f;
    }

    s.clipGainDb = 8.0f * drive - 5.0f * pos(s.transientAttack);
    return s;
}

EngineSettings mapDrums(const MacroValues& macros, const DrumsTarget& target, float ceilingDb, float trimDb)
{
    const Knobs m(macros);
    const float punch = m.k[0], glue = m.k[1], weight = m.k[2], air = m.k[3], width = m.k[4];
    EngineSettings s = startFrom(ceilingDb, trimDb);

    setTone(s, 0, 20.0f, 0.7f, 0.0f);
    s.transientAttack = 1.5f * punch;
    s.transientMaxBoostDb = 15.0f;
    setTone(s, 4, 3500.0f, 0.8f, 2.0f * punch);

    if (punch > 0.02f)
    {
        s.comp2On = true;
        s.comp2.thresholdDb = trimDb + target.rmsDb - 3.0f;
        s.comp2.ratio = 6.0f;
        s.comp2.attackMs = 3.0f;
        s.comp2.releaseMs = 70.0f;
        s.comp2.kneeDb = 6.0f;
        s.comp2.makeupDb = 6.0f;
        s.comp2.rmsMs = 0.0f;
        s.parallelAmount = 0.5f * punch;
    }

    if (glue > 0.02f)
    {
        s.comp1On = true;
        // More glue lowers the threshold while ratio and makeup rise: with a -12 dB peak and no
        // trim, full glue gives -29 dB, 5:1 and 10 dB.
        s.comp1.thresholdDb = trimDb + target.peakDb - 10.0f - 7.0f * glue;
        s.comp1.attackMs = 12.0f;
        s.comp1.releaseMs = 150.0f;
        s.comp1.kneeDb = 8.0f;
        s.comp1.rmsMs = 10.0f;
        s.comp1.makeupDb = 10.0f * glue;
        s.comp1.ratio = 2.5f + 2.5f * glue;
        s.clipDb = 1.5f * glue;
    }

    setTone(s, 1, 90.0f, 0.7f, 5.0f * weight);
    setTone(s, 3, 300.0f, 1.2f, -2.5f * pos(weight));
    setTone(s, 5, 10000.0f, 0.7f, 6.0f * air);

    if (air > 0.02f)
    {
        s.driveDb = 6.0f * air;
        s.driveBias = 0.1f;
        s.driveMix = 0.3f * air;
    }

    s.widthOn = std::fabs(width) > 0.02f;
    s.width = 1.0f + 0.5f * width;
    // Only widening asks for the high-pass; 0 Hz is how WidthStage reads it as off.
    s.sideHighPassHz = width > 0.0f ? 120.0f : 0.0f;

    s.clipGainDb = 2.0f * glue - 5.0f * pos(s.transientAttack);
    return s;
}

Mode modeFromRaw(float rawMode)
{
    // The rounding helper would give index 0 for NaN, so it is caught first.
    if (std::isnan(rawMode))
        return Mode::drums;
    return modeFromIndex(roundTiesToEven(rawMode, 0, 2));
}

EngineSettings makeEngineSettings(const SnapshotValues& v, const MatchTargets& targets)
{
    // A value outside the three modes counts as the nearest of them.
    const Mode mode = modeFromIndex(modeIndex(v.mode));
    EngineSettings s = mode == Mode::kick ? mapKick(v.macros, targets.kick, v.ceilingDb, v.trimDb)
        : mode == Mode::snare             ? mapSnare(v.macros, targets.snare, v.ceilingDb, v.trimDb)
                                          : mapDrums(v.macros, targets.drums, v.ceilingDb, v.trimDb);

    s.eq = makeEqSettings(v.eq);

    // The mix also scales how hard the mapper clips.
    const float mix = limit(v.mix, 0.0f, 1.0f, 1.0f);
    s.mix = mix;
    // Only the mapper's share is scaled: the user clip is added below and keeps its full amount at
    // any mix.
    s.clipDb *= mix;
    s.clipGainDb *= mix;

    const float c = 12.0f * limit(v.clip, 0.0f, 1.0f, 0.0f);
    s.clipGainDb += c;
    // Kick with full drive, mix 0.5 and clip 0.5 gives 1.25 + 6 = 7.25 dB. The 12 dB limit applies
    // to clipDb, not to clipGainDb.
    s.clipDb = std::min(s.clipDb + c, 12.0f);

    // The wide limits only keep the cast to int defined; they do not restrict the value to known
    // types.
    s.clipType = std::isnan(v.clipType) ? 0 : static_cast<int>(std::nearbyint(clamp(v.clipType, -1.0e6f, 1.0e6f)));
    return s;
}
