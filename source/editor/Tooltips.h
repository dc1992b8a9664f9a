/*
 * Finds the sentence a control shows under the mouse, by the control's ID and, for grouped
 * buttons, the choice as well. The texts are one compile-time table with a linear search over it,
 * so nothing has to be set up and no order of calls matters. ZUKContent asks for its texts while
 * it builds its controls and hands them to setTooltip. A key without a row gives an empty text
 * instead of an error, so a mistyped ID shows only as a missing tooltip.
 */
#pragma once
#include <string_view>

// What every control of the window says under the mouse, all in one place:
// by the ID of the parameter it sets (for the mode and clip-type buttons
// also the choice it picks), or by a name of its own for a control that
// sets none. Fixed texts that name a place (the logo, the links, the view
// switch) stay with their components.
namespace Tooltips
{
// One row of the table. The id and choice together are the key, and both pointers refer to string
// literals, so a row owns nothing and its text stays valid for the whole run.
struct Tip
{
    // Compared by content, not by address, because the searched name arrives as a string_view.
    const char* id;
    // For a grouped button this is the same index the button writes to its parameter: ZUKContent
    // counts its mode and clip type buttons from 0 to 2 and looks up that number.
    int choice; // -1: the parameter's only control
    const char* text;
};

// The order of the rows only groups them for the reader, as long as no key appears twice: the
// search stops at the first match, so a second row with the same id and choice would have no
// effect.
inline constexpr Tip table[] = {
    { "mode", 0, "Kick mode: the macros are tuned for a kick drum" },
    { "mode", 1, "Snare mode: the macros are tuned for a snare drum" },
    { "mode", 2, "Drums mode: the macros are tuned for a whole drum bus" },

    { "k1", -1, "Kick punch: a harder hit up front; turn left to soften the attack" },
    { "k2", -1, "Kick sub: a tuned sub under the kick; turn left to thin the lows" },
    { "k3", -1, "Kick click: brings the beater forward; turn left to round it off" },
    { "k4", -1, "Kick tight: shortens the ring-out; turn left to let it boom" },
    { "k5", -1, "Kick drive: saturates and squeezes the kick for grit and loudness" },
    { "s1", -1, "Snare crack: sharpens the stick hit; turn left to soften it" },
    { "s2", -1, "Snare body: fattens the shell tone; turn left to thin it" },
    { "s3", -1, "Snare snap: brings the wires forward; turn left to darken them" },
    { "s4", -1, "Snare tail: a longer ring and sustain; turn left to cut the ring" },
    { "s5", -1, "Snare drive: saturates and squeezes the snare for grit and loudness" },
    { "d1", -1, "Drums punch: sharper hits with parallel crunch; turn left to soften them" },
    { "d2", -1, "Drums glue: bus compression that pulls the kit together" },
    { "d3", -1, "Drums weight: more low end under the kit; turn left to lighten it" },
    { "d4", -1, "Drums air: opens up the top end; turn left to darken the kit" },
    { "d5", -1, "Drums width: a wider stereo image; turn left to narrow it" },

    { "kMix", -1, "Kick mix: blends the processed kick with the dry signal" },
    { "sMix", -1, "Snare mix: blends the processed snare with the dry signal" },
    { "dMix", -1, "Drums mix: blends the processed drums with the dry signal" },

    { "clip", -1, "Clip: shaves the peaks off for extra loudness" },
    { "clipType", 0, "Soft clip: rounds off only the very tops of the peaks" },
    { "clipType", 1, "Hard clip: cuts the peaks flat, the loudest and edgiest" },
    { "clipType", 2, "Round clip: bends the peaks early for a warmer, saturated sound" },

    { "trim", -1, "Input trim: how hard the drums hit the processing" },
    { "ceiling", -1, "Ceiling: the highest true peak the limiter lets out" },
    { "output", -1, "Output: the final level, after the ceiling" },

    { "eqHpOn", -1, "Switches the high-pass filter on or off" },
    { "eqHp", -1, "High-pass frequency: cuts the rumble below it" },
    { "eqHpSlope", -1, "High-pass slope: how steeply it cuts" },
    { "eq1on", -1, "Switches EQ bell 1 on or off" },
    { "eq1f", -1, "Bell 1 frequency: the centre of the boost or cut" },
    { "eq1g", -1, "Bell 1 gain: boost or cut" },
    { "eq1q", -1, "Bell 1 Q: higher is narrower" },
    { "eq2on", -1, "Switches EQ bell 2 on or off" },
    { "eq2f", -1, "Bell 2 frequency: the centre of the boost or cut" },
    { "eq2g", -1, "Bell 2 gain: boost or cut" },
    { "eq2q", -1, "Bell 2 Q: higher is narrower" },
    { "eq3on", -1, "Switches EQ bell 3 on or off" },
    { "eq3f", -1, "Bell 3 frequency: the centre of the boost or cut" },
    { "eq3g", -1, "Bell 3 gain: boost or cut" },
    { "eq3q", -1, "Bell 3 Q: higher is narrower" },
    { "eqLpOn", -1, "Switches the low-pass filter on or off" },
    { "eqLp", -1, "Low-pass frequency: cuts the fizz above it" },
    { "eqLpSlope", -1, "Low-pass slope: how steeply it cuts" },

    { "compare", -1, "Compare: plays the dry drums at the processed loudness, so you judge better, not louder" },
    { "delta", -1, "Delta: plays only what the processing adds or removes" },
    { "learnAgain", -1, "Learn again: listens to this mode afresh; the sound keeps what it learned until the new run is done" },
    { "presetPrevious", -1, "The previous preset" },
    { "presetNext", -1, "The next preset" },
    { "presetMenu", -1, "Presets: pick one, or save, rename or delete your own; * means changed since loaded" },
    { "presetSave", -1, "Saves the sound over your current preset, or as a new one" },
    { "slotA", -1, "Sound A: switch to compare it with B" },
    { "slotB", -1, "Sound B: switch to compare it with A" },
    { "slotCopy", -1, "Copies the sound you hear into the other slot" },
    { "aboutClose", -1, "Back to the controls" },
};

// The text for a control; empty when the table has none.
constexpr const char* forControl(std::string_view id, int choice = -1)
{
    // Both parts must match. For "mode" with choice 2 the first two rows fail on the choice and
    // the third gives the Drums text; "mode" without a choice searches for -1, which no "mode" row
    // has, and ends in the empty text.
    for (const auto& tip : table)
        if (id == tip.id && choice == tip.choice)
            return tip.text;
    // An empty string rather than null, so callers can build a String from the result without a
    // check.
    return "";
}
} // namespace Tooltips
