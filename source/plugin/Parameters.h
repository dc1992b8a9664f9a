#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>

// The plug-in's host parameters: their layout, the ID and name tables the
// rest of the plug-in looks parameters up by, the rules every reader uses to
// interpret raw values, and the value-text formats.
namespace Parameters
{
constexpr int numModes = 3;
constexpr int numMacros = 5;
constexpr int numParameters = 43;

// Mode choice names, index 0 Kick, 1 Snare, 2 Drums.
extern const std::array<const char*, numModes> modeNames;
// Macro IDs and knob names, row-major by mode: entry mode * 5 + knob.
extern const std::array<const char*, numModes * numMacros> macroIds;
extern const std::array<const char*, numModes * numMacros> knobNames;
// Dry/wet mix IDs by mode.
extern const std::array<const char*, numModes> mixIds;

// Interpretation rules shared by every reader of raw values (the mode
// is modeFromRaw in ModeMacros.h).
int roundHalfEven(float value) noexcept;       // non-finite gives 0, huge values saturate
int choiceIndex(float rawChoice) noexcept;     // rounded
bool switchOn(float rawSwitch) noexcept;       // on above 0.5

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

// Before a restored tree replaces the live state: every PARAM child whose
// value is not a finite number (nan, inf, empty, garbage) is given its
// parameter's default, so it cannot carry a NaN into the host.
void replaceUnreadableValues(juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters);

// All 43 parameters in host order. None of them ever holds a non-finite
// value: a host value that is NaN or infinite is ignored.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace Parameters
