#pragma once

// Mode macros and the per-block settings snapshot: five macro knobs of the
// current mode, the mode's match targets and a few global controls become a
// complete EngineSettings record. Plain C++ on raw parameter values, so it
// runs on the audio thread without touching the plug-in framework.

#include "EngineSettings.h"
#include "EqMapping.h"
#include "Mode.h"

// Values derived from each mode's latest analysis; defaults until a summary
// has been measured or restored.
struct KickTarget
{
    float pitchHz = 55.0f;
    float peakDb = -12.0f;
};

struct SnareTarget
{
    float bodyHz = 190.0f;
    float ringHz = 0.0f; // 0 = no ring measured
    float peakDb = -12.0f;
};

struct DrumsTarget
{
    float peakDb = -12.0f;
    float rmsDb = -24.0f;
};

struct MatchTargets
{
    KickTarget kick;
    SnareTarget snare;
    DrumsTarget drums;
};

// The five macro values of one mode in knob order:
// Kick = Punch, Sub, Click, Tight, Drive; Snare = Crack, Body, Snap, Tail,
// Drive; Drums = Punch, Glue, Weight, Air, Width. Each is limited to -1..1
// by the mappers.
struct MacroValues
{
    float knob[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
};

EngineSettings mapKick(const MacroValues& macros, const KickTarget& target, float ceilingDb, float trimDb);
EngineSettings mapSnare(const MacroValues& macros, const SnareTarget& target, float ceilingDb, float trimDb);
EngineSettings mapDrums(const MacroValues& macros, const DrumsTarget& target, float ceilingDb, float trimDb);

// The mode of the raw "mode" value: nearest integer with ties to even,
// limited to the three modes; NaN gives Drums.
Mode modeFromRaw(float rawMode);

// Raw parameter values the snapshot reads once per block.
struct SnapshotValues
{
    Mode mode = Mode::drums; // see modeFromRaw
    MacroValues macros;      // the raw values of that mode's five macros
    float mix = 1.0f;        // the mode's mix parameter ("kMix", "sMix" or "dMix")
    float clip = 0.0f;       // "clip"
    float clipType = 0.0f;   // "clipType"
    float ceilingDb = -1.0f; // "ceiling"
    float trimDb = 0.0f;     // "trim"
    EqParameterValues eq;    // the EQ parameters
};

// The complete settings for one block: the current mode's mapper, then the
// user EQ, the dry/wet mix (which also scales the mapper's clipping), the
// clip amount and the clip type.
EngineSettings makeEngineSettings(const SnapshotValues& values, const MatchTargets& targets);
