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

// Interpretation rules shared by every reader of raw values (the mode index
// is modeIndexFromRaw in ModeMacros.h).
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

// All 43 parameters in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace Parameters
