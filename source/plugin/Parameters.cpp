#include "Parameters.h"
#include <algorithm>
#include <atomic>
#include <cmath>

namespace Parameters
{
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

juce::String lowPassFrequencyText(float value)
{
    return value >= 19900.0f ? juce::String("Off") : frequencyText(value);
}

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

juce::ValueTree knownState(const juce::ValueTree& read, const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier paramType("PARAM"), idKey("id"), valueKey("value");
    juce::ValueTree known(read.getType());
    for (const auto* property : viewProperties)
        if (read.hasProperty(property))
            known.setProperty(property, read.getProperty(property), nullptr);

    for (const auto& child : read)
    {
        if (!child.hasType(paramType))
            continue;
        const auto id = child.getProperty(idKey).toString();
        auto* param = parameters.getParameter(id);
        if (param == nullptr || known.getChildWithProperty(idKey, id).isValid())
            continue;
        juce::ValueTree kept(paramType);
        kept.setProperty(idKey, id, nullptr);
        if (child.hasProperty(valueKey))
        {
            const auto& value = child.getProperty(valueKey);
            kept.setProperty(valueKey,
                             isFiniteNumber(value.toString()) ? value
                                                              : juce::var(param->convertFrom0to1(param->getDefaultValue())),
                             nullptr);
        }
        known.appendChild(kept, nullptr);
    }
    return known;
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

TextFn textOf(Format format)
{
    switch (format)
    {
        case Format::signedPercent: return signedPercentText;
        case Format::percent: return percentText;
        case Format::frequency: return frequencyText;
        case Format::highPassFrequency: return highPassFrequencyText;
        case Format::lowPassFrequency: return lowPassFrequencyText;
        case Format::decibel: return decibelText;
        case Format::plain2: return plain2Text;
        case Format::none: break; // numbers always name their format
    }
    return plain2Text;
}

// Reads typed text; nullptr reads the leading number as it stands.
ParseFn parserOf(Format format)
{
    switch (format)
    {
        case Format::signedPercent:
        case Format::percent: return percentFromText;
        case Format::frequency:
        case Format::highPassFrequency:
        case Format::lowPassFrequency: return frequencyFromText;
        case Format::decibel:
        case Format::plain2:
        case Format::none: break;
    }
    return nullptr;
}

juce::NormalisableRange<float> rangeOf(const Definition& s)
{
    if (s.centre == 0.0f)
        return { s.start, s.end, s.interval };
    return { s.start, s.end, s.interval, skewForCentre(s.start, s.end, s.centre) };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Definition& s)
{
    const juce::ParameterID id { s.id, s.version };
    switch (s.kind)
    {
        case Kind::number:
            return std::make_unique<FiniteFloat>(id, s.name, rangeOf(s), s.defaultValue, textOf(s.format),
                                                 parserOf(s.format));
        case Kind::choice:
            return std::make_unique<FiniteChoice>(id, s.name,
                                                  juce::StringArray { s.choices[0], s.choices[1], s.choices[2] },
                                                  static_cast<int>(s.defaultValue));
        case Kind::toggle: break;
    }
    return std::make_unique<FiniteBool>(id, s.name, s.defaultValue > 0.5f);
}
} // namespace

const Definition& definition(std::string_view id)
{
    const int index = indexOf(id);
    jassert(index >= 0);
    return table[static_cast<size_t>(std::max(0, index))];
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout layout;
    for (const auto& s : table)
        layout.add(makeParameter(s));
    return layout;
}
} // namespace Parameters
