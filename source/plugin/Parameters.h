#pragma once
#include "Mode.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <string_view>

// The plug-in's host parameters: the one table of their IDs, names, ranges,
// defaults and value texts that the layout, the processor, the editor and
// the tests all read, the rules every reader uses to interpret raw values,
// and the value-text formats.
namespace Parameters
{
constexpr int numModes = ::numModes;
constexpr int numMacros = 5;
constexpr int numParameters = 45;

enum class Kind
{
    number,
    choice,
    toggle,
};

// How a number's value reads as text (and typed text as a value).
enum class Format
{
    none, // choices and switches: JUCE's own texts
    signedPercent,
    percent,
    frequency,
    highPassFrequency, // "Off" at the bottom of the range
    lowPassFrequency,  // "Off" at the top of the range
    decibel,
    plain2, // two decimals
};

struct Definition
{
    const char* id;
    const char* name;    // as hosts list it
    const char* caption; // on the editor's control; empty where it has none
    Kind kind;
    float start, end, interval; // numbers only
    float centre;               // the value at mid-travel; 0 for a linear range
    float defaultValue;         // plain value, choice index, or 0/1 for a switch
    Format format;
    std::array<const char*, 3> choices; // choices only
    int version;                        // the layout version that brought it
};

constexpr Definition number(const char* id, const char* name, const char* caption, float start, float end,
                            float interval, float centre, float defaultValue, Format format, int version = 1)
{
    return { id, name, caption, Kind::number, start, end, interval, centre, defaultValue, format, {}, version };
}

constexpr Definition choice(const char* id, const char* name, const char* caption, std::array<const char*, 3> choices,
                            int defaultIndex)
{
    return { id, name, caption, Kind::choice, 0, 0, 0, 0, static_cast<float>(defaultIndex), Format::none, choices, 1 };
}

constexpr Definition toggle(const char* id, const char* name, bool defaultOn, int version = 1)
{
    return { id, name, "", Kind::toggle, 0, 0, 0, 0, defaultOn ? 1.0f : 0.0f, Format::none, {}, version };
}

constexpr std::array<const char*, 3> slopes { "12 dB", "24 dB", "48 dB" };

// All parameters in host order. Hosts store values by ID and automation by
// position, so a row never moves and a new one goes at the end.
inline constexpr std::array<Definition, numParameters> table { {
    choice("mode", "Mode", "", { "Kick", "Snare", "Drums" }, 2),

    // The macros, mode by mode in knob order.
    number("k1", "Kick Punch", "Punch", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("k2", "Kick Sub", "Sub", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("k3", "Kick Click", "Click", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("k4", "Kick Tight", "Tight", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("k5", "Kick Drive", "Drive", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("s1", "Snare Crack", "Crack", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("s2", "Snare Body", "Body", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("s3", "Snare Snap", "Snap", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("s4", "Snare Tail", "Tail", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("s5", "Snare Drive", "Drive", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("d1", "Drums Punch", "Punch", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("d2", "Drums Glue", "Glue", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("d3", "Drums Weight", "Weight", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("d4", "Drums Air", "Air", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),
    number("d5", "Drums Width", "Width", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::signedPercent),

    number("clip", "Clip", "Clip", 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, Format::percent),
    choice("clipType", "Clip Type", "", { "Soft", "Hard", "Round" }, 0),

    number("eqHp", "EQ High-pass", "Freq", 20.0f, 500.0f, 0.0f, 90.0f, 20.0f, Format::highPassFrequency),
    number("eqLp", "EQ Low-pass", "Freq", 1000.0f, 20000.0f, 0.0f, 6000.0f, 20000.0f, Format::lowPassFrequency),
    number("eq1f", "EQ Bell 1 Frequency", "Freq", 20.0f, 20000.0f, 0.0f, 1000.0f, 200.0f, Format::frequency),
    number("eq1g", "EQ Bell 1 Gain", "Gain", -15.0f, 15.0f, 0.1f, 0.0f, 0.0f, Format::decibel),
    number("eq1q", "EQ Bell 1 Q", "Q", 0.3f, 10.0f, 0.0f, 1.0f, 1.0f, Format::plain2),
    number("eq2f", "EQ Bell 2 Frequency", "Freq", 20.0f, 20000.0f, 0.0f, 1000.0f, 1000.0f, Format::frequency),
    number("eq2g", "EQ Bell 2 Gain", "Gain", -15.0f, 15.0f, 0.1f, 0.0f, 0.0f, Format::decibel),
    number("eq2q", "EQ Bell 2 Q", "Q", 0.3f, 10.0f, 0.0f, 1.0f, 1.0f, Format::plain2),
    number("eq3f", "EQ Bell 3 Frequency", "Freq", 20.0f, 20000.0f, 0.0f, 1000.0f, 5000.0f, Format::frequency),
    number("eq3g", "EQ Bell 3 Gain", "Gain", -15.0f, 15.0f, 0.1f, 0.0f, 0.0f, Format::decibel),
    number("eq3q", "EQ Bell 3 Q", "Q", 0.3f, 10.0f, 0.0f, 1.0f, 1.0f, Format::plain2),
    toggle("eqHpOn", "EQ High-pass On", true),
    toggle("eq1on", "EQ Bell 1 On", true),
    toggle("eq2on", "EQ Bell 2 On", true),
    toggle("eq3on", "EQ Bell 3 On", true),
    toggle("eqLpOn", "EQ Low-pass On", true),
    choice("eqHpSlope", "EQ High-pass Slope", "Slope", slopes, 1),
    choice("eqLpSlope", "EQ Low-pass Slope", "Slope", slopes, 1),

    number("output", "Output", "Output", -12.0f, 6.0f, 0.1f, 0.0f, 0.0f, Format::decibel),
    number("trim", "Input Trim", "", -12.0f, 12.0f, 0.0f, 0.0f, 0.0f, Format::decibel),
    number("ceiling", "Ceiling", "", -3.0f, -0.1f, 0.0f, 0.0f, -1.0f, Format::decibel),
    // Reserved: nothing reads it; kept because hosts and saved sessions
    // already list it.
    toggle("specMatch", "Spectrum Match Level", true),

    // The dry/wet mix of each mode arrived in the second version of the layout.
    number("kMix", "Kick Mix", "", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, Format::percent, 2),
    number("sMix", "Snare Mix", "", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, Format::percent, 2),
    number("dMix", "Drums Mix", "", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, Format::percent, 2),

    // Monitoring switches, third version: the level-matched dry and the
    // difference the chain makes. Presets never store them.
    toggle("compare", "Compare", false, 3),
    toggle("delta", "Delta", false, 3),
} };

// The monitoring switches: host parameters, but no part of a sound.
inline constexpr std::array<const char*, 2> monitoringIds { "compare", "delta" };

// Host position of an ID; -1 for none.
constexpr int indexOf(std::string_view id)
{
    for (int i = 0; i < numParameters; ++i)
        if (id == table[static_cast<size_t>(i)].id)
            return i;
    return -1;
}

// The row of an ID the table has (checked in debug builds).
const Definition& definition(std::string_view id);

// The rows the processor and the editor address by mode.
constexpr int firstMacro = indexOf("k1");
constexpr int firstMix = indexOf("kMix");
static_assert(indexOf("d5") == firstMacro + numModes * numMacros - 1, "macros are contiguous, mode by mode");
static_assert(indexOf("dMix") == firstMix + numModes - 1, "mixes are contiguous, mode by mode");

constexpr const char* modeName(Mode mode)
{
    return table[static_cast<size_t>(indexOf("mode"))].choices[static_cast<size_t>(modeIndex(mode))];
}
constexpr const Definition& macro(Mode mode, int knob)
{
    return table[static_cast<size_t>(firstMacro + modeIndex(mode) * numMacros + knob)];
}
constexpr const Definition& mix(Mode mode) { return table[static_cast<size_t>(firstMix + modeIndex(mode))]; }

// Interpretation rules shared by every reader of raw values (the mode
// is modeFromRaw in ModeMacros.h).
int roundHalfEven(float value) noexcept;   // non-finite gives 0, huge values saturate
int choiceIndex(float rawChoice) noexcept; // rounded
bool switchOn(float rawSwitch) noexcept;   // on above 0.5

// Skew that puts the middle of start..end on centre (single precision).
float skewForCentre(float start, float end, float centre) noexcept;

// Value texts. The maximum-length argument JUCE passes is ignored.
juce::String signedPercentText(float value);
juce::String percentText(float value);
float percentFromText(const juce::String& text);
juce::String frequencyText(float value);
juce::String highPassFrequencyText(float value);
juce::String lowPassFrequencyText(float value);
float frequencyFromText(const juce::String& text);
juce::String decibelText(float value);
juce::String plain2Text(float value);

// Every typed text follows one rule: the text's leading number is read in
// double precision (JUCE's String::getDoubleValue). When it is not finite
// ("nan", "inf", "-inf", "1e999") the parameter keeps its current value;
// otherwise the format's reading applies and the result is limited to the
// range ("" and "Off" read as 0, "1e39" as the top).
bool leadingNumberIsFinite(const juce::String& text);

// True when the whole text, but for surrounding white space, is a decimal
// number ("-3", "0.25", "1.0e-6") that is finite in double precision.
bool isFiniteNumber(const juce::String& text);

// The editor's view, kept in the state's root beside the parameters.
inline constexpr std::array<const char*, 2> viewProperties { "uiScale", "waveView" };

// The part of a restored tree the plug-in knows, to replace the live state:
// the root's view properties, and one PARAM child (the first) per parameter
// ID with its id and value, a value that is not a finite number (nan, inf,
// empty, garbage) replaced by the parameter's default. Anything else (other
// children, whatever their id names, other properties) is dropped, so it can
// neither carry a NaN to the parameters' listeners nor be saved again.
juce::ValueTree knownState(const juce::ValueTree& read, const juce::AudioProcessorValueTreeState& parameters);

// The table's parameters in host order. None of them ever holds a
// non-finite value: a host value that is NaN or infinite is ignored.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace Parameters
