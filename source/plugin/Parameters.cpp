#include "Parameters.h"
#include <atomic>
#include <cmath>

namespace Parameters
{
const std::array<const char*, numModes> modeNames { "Kick", "Snare", "Drums" };

const std::array<const char*, numModes * numMacros> macroIds {
    "k1", "k2", "k3", "k4", "k5",
    "s1", "s2", "s3", "s4", "s5",
    "d1", "d2", "d3", "d4", "d5",
};

const std::array<const char*, numModes * numMacros> knobNames {
    "Punch", "Sub",  "Click",  "Tight", "Drive",
    "Crack", "Body", "Snap",   "Tail",  "Drive",
    "Punch", "Glue", "Weight", "Air",   "Width",
};

const std::array<const char*, numModes> mixIds { "kMix", "sMix", "dMix" };

int roundHalfEven(float value) noexcept
{
    if (!std::isfinite(value))
        return value > 0.0f ? 1 << 30 : (value < 0.0f ? -(1 << 30) : 0);
    // nearbyint follows the default rounding mode: nearest, ties to even.
    const float r = std::nearbyint(std::fmax(-1.0e9f, std::fmin(1.0e9f, value)));
    return static_cast<int>(r);
}

int choiceIndex(float rawChoice) noexcept { return roundHalfEven(rawChoice); }

bool switchOn(float rawSwitch) noexcept { return rawSwitch > 0.5f; }

float skewForCentre(float start, float end, float centre) noexcept
{
    return std::log(0.5f) / std::log((centre - start) / (end - start));
}

juce::String signedPercentText(float value)
{
    const int percent = roundHalfEven(value * 100.0f);
    return (percent > 0 ? "+" : "") + juce::String(percent) + " %";
}

juce::String percentText(float value) { return juce::String(roundHalfEven(value * 100.0f)) + " %"; }

float percentFromText(const juce::String& text) { return text.getFloatValue() / 100.0f; }

juce::String frequencyText(float value)
{
    if (value >= 1000.0f)
        return juce::String(value / 1000.0f, 2) + " kHz";
    return juce::String(juce::roundToInt(value)) + " Hz";
}

juce::String highPassFrequencyText(float value) { return value <= 20.5f ? juce::String("Off") : frequencyText(value); }

juce::String lowPassFrequencyText(float value) { return value >= 19900.0f ? juce::String("Off") : frequencyText(value); }

float frequencyFromText(const juce::String& text)
{
    // Only a lower-case "k" means kilohertz: "2.5 KHZ" reads as 2.5 Hz.
    const float number = text.getFloatValue();
    return text.containsChar('k') ? number * 1000.0f : number;
}

juce::String decibelText(float value) { return juce::String(value, 1) + " dB"; }

juce::String plain2Text(float value) { return juce::String(value, 2); }

bool leadingNumberIsFinite(const juce::String& text) { return std::isfinite(text.getDoubleValue()); }

bool isFiniteNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    auto t = trimmed.getCharPointer();
    if (*t == '+' || *t == '-')
        ++t;
    int digits = 0;
    for (; t.isDigit(); ++t)
        ++digits;
    if (*t == '.')
        for (++t; t.isDigit(); ++t)
            ++digits;
    if (digits == 0)
        return false;
    if (*t == 'e' || *t == 'E')
    {
        ++t;
        if (*t == '+' || *t == '-')
            ++t;
        if (!t.isDigit())
            return false;
        while (t.isDigit())
            ++t;
    }
    return t.isEmpty() && leadingNumberIsFinite(text);
}

void replaceUnreadableValues(juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier paramType("PARAM"), idKey("id"), valueKey("value");
    for (auto child : state)
    {
        if (!child.hasType(paramType) || !child.hasProperty(valueKey))
            continue;
        auto* param = parameters.getParameter(child.getProperty(idKey).toString());
        if (param != nullptr && !isFiniteNumber(child.getProperty(valueKey).toString()))
            child.setProperty(valueKey, param->convertFrom0to1(param->getDefaultValue()), nullptr);
    }
}

namespace
{
// JUCE's parameter classes store whatever setValue is given, and a host can
// hand over NaN or an infinity. Their stored value and setValue are private
// and their public setters notify the host again, so the subclasses below
// replace setValue: a non-finite value is ignored, any other is stored
// exactly as JUCE's own setValue stores it. An explicit instantiation may
// name a private member, which is how they reach the stored value.
template <typename Tag, typename Tag::Member member>
struct StoredValueOf
{
    friend typename Tag::Member storedValue(Tag) noexcept { return member; }
};

struct FloatValue
{
    using Member = std::atomic<float> juce::AudioParameterFloat::*;
    friend Member storedValue(FloatValue) noexcept;
};
struct ChoiceValue
{
    using Member = std::atomic<float> juce::AudioParameterChoice::*;
    friend Member storedValue(ChoiceValue) noexcept;
};
struct BoolValue
{
    using Member = std::atomic<float> juce::AudioParameterBool::*;
    friend Member storedValue(BoolValue) noexcept;
};
template struct StoredValueOf<FloatValue, &juce::AudioParameterFloat::value>;
template struct StoredValueOf<ChoiceValue, &juce::AudioParameterChoice::value>;
template struct StoredValueOf<BoolValue, &juce::AudioParameterBool::value>;

using ParseFn = float (*)(const juce::String&);
using TextFn = juce::String (*)(float);

// JUCE's reading of a typed switch text.
bool switchFromText(const juce::String& text)
{
    const auto lower = text.toLowerCase();
    if (lower == "on" || lower == "yes" || lower == "true")
        return true;
    if (lower == "off" || lower == "no" || lower == "false")
        return false;
    return text.getIntValue() != 0;
}

// Each parameter kind reads typed text through a function that keeps the
// current value when the text's leading number is not finite.
class FiniteFloat final : public juce::AudioParameterFloat
{
public:
    FiniteFloat(const juce::ParameterID& id, const juce::String& displayName, juce::NormalisableRange<float> valueRange,
                float defaultValue, TextFn toText, ParseFn fromText)
        : AudioParameterFloat(id, displayName, valueRange, defaultValue,
                              juce::AudioParameterFloatAttributes()
                                  .withStringFromValueFunction([toText](float v, int) { return toText(v); })
                                  .withValueFromStringFunction(
                                      [this, fromText](const juce::String& text)
                                      {
                                          if (!leadingNumberIsFinite(text))
                                              return get();
                                          return fromText != nullptr ? fromText(text) : text.getFloatValue();
                                      }))
    {
    }

private:
    void setValue(float newValue) override
    {
        if (!std::isfinite(newValue))
            return;
        this->*storedValue(FloatValue {}) = convertFrom0to1(newValue);
        valueChanged(get());
    }
};

class FiniteChoice final : public juce::AudioParameterChoice
{
public:
    FiniteChoice(const juce::ParameterID& id, const juce::String& displayName, const juce::StringArray& names,
                 int defaultIndex)
        : AudioParameterChoice(id, displayName, names, defaultIndex,
                               juce::AudioParameterChoiceAttributes().withValueFromStringFunction(
                                   [this](const juce::String& text)
                                   { return leadingNumberIsFinite(text) ? choices.indexOf(text) : getIndex(); }))
    {
    }

private:
    void setValue(float newValue) override
    {
        if (!std::isfinite(newValue))
            return;
        this->*storedValue(ChoiceValue {}) = convertFrom0to1(newValue);
        valueChanged(getIndex());
    }
};

class FiniteBool final : public juce::AudioParameterBool
{
public:
    FiniteBool(const juce::ParameterID& id, const juce::String& displayName, bool defaultValue)
        : AudioParameterBool(id, displayName, defaultValue,
                             juce::AudioParameterBoolAttributes().withValueFromStringFunction(
                                 [this](const juce::String& text)
                                 { return leadingNumberIsFinite(text) ? switchFromText(text) : get(); }))
    {
    }

private:
    void setValue(float newValue) override
    {
        if (!std::isfinite(newValue))
            return;
        this->*storedValue(BoolValue {}) = newValue;
        valueChanged(get());
    }
};

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addFloat(Layout& layout, const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
              float defaultValue, TextFn toText, ParseFn fromText, int version = 1)
{
    layout.add(std::make_unique<FiniteFloat>(juce::ParameterID { id, version }, name, range, defaultValue, toText,
                                             fromText));
}

void addChoice(Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add(std::make_unique<FiniteChoice>(juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}

void addBool(Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add(std::make_unique<FiniteBool>(juce::ParameterID { id, 1 }, name, defaultValue));
}

juce::NormalisableRange<float> centred(float start, float end, float centre)
{
    return { start, end, 0.0f, skewForCentre(start, end, centre) };
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout layout;
    const juce::StringArray modes { modeNames[0], modeNames[1], modeNames[2] };
    const juce::StringArray slopes { "12 dB", "24 dB", "48 dB" };

    addChoice(layout, "mode", "Mode", modes, 2);

    for (int m = 0; m < numModes; ++m)
        for (int k = 0; k < numMacros; ++k)
        {
            const auto index = static_cast<size_t>(m * numMacros + k);
            const auto name = juce::String(modeNames[static_cast<size_t>(m)]) + " " + knobNames[index];
            addFloat(layout, macroIds[index], name, { -1.0f, 1.0f }, 0.0f, signedPercentText,
                     percentFromText);
        }

    addFloat(layout, "clip", "Clip", { 0.0f, 1.0f }, 0.0f, percentText, percentFromText);
    addChoice(layout, "clipType", "Clip Type", { "Soft", "Hard", "Round" }, 0);

    addFloat(layout, "eqHp", "EQ High-pass", centred(20.0f, 500.0f, 90.0f), 20.0f, highPassFrequencyText,
             frequencyFromText);
    addFloat(layout, "eqLp", "EQ Low-pass", centred(1000.0f, 20000.0f, 6000.0f), 20000.0f, lowPassFrequencyText,
             frequencyFromText);

    const float bellDefaults[] = { 200.0f, 1000.0f, 5000.0f };
    for (int b = 0; b < 3; ++b)
    {
        const auto n = juce::String(b + 1);
        const auto id = "eq" + n;
        const auto name = "EQ Bell " + n;
        addFloat(layout, (id + "f"), (name + " Frequency"), centred(20.0f, 20000.0f, 1000.0f),
                 bellDefaults[b], frequencyText, frequencyFromText);
        addFloat(layout, (id + "g"), (name + " Gain"), { -15.0f, 15.0f, 0.1f }, 0.0f,
                 decibelText, nullptr);
        addFloat(layout, (id + "q"), (name + " Q"), centred(0.3f, 10.0f, 1.0f), 1.0f,
                 plain2Text, nullptr);
    }

    addBool(layout, "eqHpOn", "EQ High-pass On", true);
    addBool(layout, "eq1on", "EQ Bell 1 On", true);
    addBool(layout, "eq2on", "EQ Bell 2 On", true);
    addBool(layout, "eq3on", "EQ Bell 3 On", true);
    addBool(layout, "eqLpOn", "EQ Low-pass On", true);
    addChoice(layout, "eqHpSlope", "EQ High-pass Slope", slopes, 1);
    addChoice(layout, "eqLpSlope", "EQ Low-pass Slope", slopes, 1);

    addFloat(layout, "output", "Output", { -12.0f, 6.0f, 0.1f }, 0.0f, decibelText, nullptr);
    addFloat(layout, "trim", "Input Trim", { -12.0f, 12.0f }, 0.0f, decibelText, nullptr);
    addFloat(layout, "ceiling", "Ceiling", { -3.0f, -0.1f }, -1.0f, decibelText, nullptr);
    addBool(layout, "specMatch", "Spectrum Match Level", true);

    // The mix parameters arrived in the second version of the layout.
    for (int m = 0; m < numModes; ++m)
        addFloat(layout, mixIds[static_cast<size_t>(m)],
                 (juce::String(modeNames[static_cast<size_t>(m)]) + " Mix"), { 0.0f, 1.0f }, 1.0f,
                 percentText, percentFromText, 2);

    return layout;
}
} // namespace Parameters
