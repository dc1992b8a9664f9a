// No path leaves a parameter non-finite: typed texts that are not finite
// numbers keep the current value, host values that are NaN or infinite are
// ignored, and a saved state's PARAM value that is not a finite number
// restores that parameter's default.
#include "Parameters.h"
#include "StateContainer.h"
#include "ZUKProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Takes the value in the parameter's own units and goes through the same normalised call a host
// uses. On "output", which runs from -12 to 6, -4 becomes (-4 + 12) / 18 = 0.444. The id must
// exist, as the pointer is used unchecked.
void setPlain(ZUKProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// Reads the parameter tree's raw value, which is in plain units, whereas getValue() gives the
// position from 0 to 1.
float getPlain(ZUKProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

// The state blob is laid out as JUCE's copyXmlToBinary writes it: 8 bytes of header, the XML as
// UTF-8, then a terminating zero. Skipping 8 bytes and taking 9 off the size leaves just the text.
juce::String savedText(ZUKProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8, static_cast<int>(blob.getSize()) - 9);
}

// Checks the same parameters in three places, since a bad value could sit in one and not the
// others: the normalised value, the raw plain value and the saved XML. The ASSERT inside leaves
// only this helper, so the calling test goes on after it fails; `context` tells which test called.
void expectAllFiniteAndSavedClean(ZUKProcessor& p, const std::string& context)
{
    for (auto* param : p.getParameters())
        EXPECT_TRUE(std::isfinite(param->getValue())) << context << " " << param->getName(64);
    for (int i = 0; i < Parameters::numParameters; ++i)
    {
        // getParameters() hands out the base type, which has no ID, so the cast fetches the ID
        // that getPlain needs.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(p.getParameters()[i])->paramID;
        EXPECT_TRUE(std::isfinite(getPlain(p, id.toRawUTF8()))) << context << " " << id;
    }
    const auto xml = juce::parseXML(savedText(p));
    ASSERT_NE(xml, nullptr) << context;
    int count = 0;
    for (const auto* param : xml->getChildWithTagNameIterator("PARAM"))
    {
        const auto value = param->getStringAttribute("value");
        // The two text searches do not depend on isFiniteNumber, so a fault in that function alone
        // cannot hide a "nan" or "inf" in the saved state.
        EXPECT_TRUE(Parameters::isFiniteNumber(value) && !value.containsIgnoreCase("nan")
                    && !value.containsIgnoreCase("inf"))
            << context << " " << param->getStringAttribute("id") << "=" << value;
        ++count;
    }
    // Without the count, a saved state with no PARAM elements would pass, because the loop above
    // would check nothing.
    EXPECT_EQ(count, Parameters::numParameters) << context;
}

// One parameter of each text format, with the plain value it holds before
// each typed text.
const std::pair<const char*, float> formats[] = {
    { "k1", 0.4f },      // SignedPercent
    { "clip", 0.3f },    // Percent
    { "eq1f", 2500.0f }, // Frequency
    { "eqHp", 150.0f },  // HighPassFrequency
    { "eqLp", 8000.0f }, // LowPassFrequency
    { "output", -4.0f }, // Decibels
    { "eq2q", 2.5f },    // Plain2
    { "mode", 1.0f },    // choice names
    { "eqHpOn", 0.0f },  // switch
};

// Texts whose leading number is not finite: they keep the current value.
const char* const nonNumbers[] = { "nan",      "-nan",  "NaN dB",    "inf",   "-inf",    "+inf %",
                                   "Infinity", "1e999", "-1e999 Hz", "1e309", "  -1e309" };
} // namespace

TEST(NonFiniteParameters, TypedTextsThatAreNotFiniteNumbersKeepTheCurrentValue)
{
    ZUKProcessor p;
    for (const auto& [id, current] : formats)
    {
        setPlain(p, id, current);
        auto* param = p.parameters.getParameter(id);
        // A text that is refused gives back the parameter's current normalised value, so the
        // comparison is exact and needs no tolerance.
        const float held = param->getValue();
        for (const auto* text : nonNumbers)
        {
            const float v = param->getValueForText(text);
            EXPECT_EQ(v, held) << id << " '" << text << "'";
            // Writes the answer back as a host would after text entry. A value that drifted a
            // little with each text would show up in the check after the loop.
            param->setValueNotifyingHost(v);
        }
        EXPECT_EQ(param->getValue(), held) << id;
    }
    expectAllFiniteAndSavedClean(p, "typed");
}

// The rows share one processor and each result is stored, so a row starts from what the one before
// it left. The empty text for "output" arrives while -3 is held and must still give 0: unlike
// "nan", a text without a number does not keep the current value. A number too large for a float
// but finite as a double, such as 1e39, is limited to the range instead of being refused.
TEST(NonFiniteParameters, TypedNumbersReadAsBefore)
{
    ZUKProcessor p;
    // Finite leading numbers: the format's reading, limited to the range.
    const std::tuple<const char*, const char*, float> cases[] = {
        { "output", "-3", -3.0f },
        { "output", "-3 dB", -3.0f },
        { "output", "", 0.0f },
        { "output", "1e39", 6.0f },
        { "output", "-1e39", -12.0f },
        { "output", "1e308", 6.0f },
        { "k1", "", 0.0f },
        { "k1", "-35 %", -0.35f },
        { "k1", "1e39", 1.0f },
        { "clip", "abc", 0.0f },
        { "clip", "1e38", 1.0f },
        { "eq1f", "", 20.0f },
        { "eq1f", "1e38k", 20000.0f },
        { "eq1f", "2.5k", 2500.0f },
        { "eqHp", "Off", 20.0f },
        { "eqLp", "", 1000.0f },
        { "eqLp", "1e39", 20000.0f },
        { "eq2q", "", 0.3f },
        { "eq2q", "-1e39", 0.3f },
        { "mode", "Snare", 1.0f },
        { "mode", "Kick", 0.0f },
        { "eqHpOn", "on", 1.0f },
        { "eqHpOn", "off", 0.0f },
        { "eqHpOn", "1", 1.0f },
    };
    for (const auto& [id, text, expected] : cases)
    {
        auto* param = p.parameters.getParameter(id);
        const float v = param->getValueForText(text);
        ASSERT_TRUE(std::isfinite(v)) << id << " '" << text << "'";
        // The value has been through a normalised float and back, so it may be slightly off. The
        // tolerance is 0.0001 up to an expected 100 and grows with the value beyond that, for
        // example to 0.02 at 20000.
        EXPECT_NEAR(param->convertFrom0to1(v), expected, std::max(1.0e-4f, std::abs(expected) * 1.0e-6f))
            << id << " '" << text << "'";
        param->setValueNotifyingHost(v);
    }
    expectAllFiniteAndSavedClean(p, "numbers");
}

TEST(NonFiniteParameters, HostValuesThatAreNotFiniteAreIgnored)
{
    ZUKProcessor p;
    for (const auto& [id, current] : formats)
        setPlain(p, id, current);
    std::vector<float> held;
    // Collected in getParameters() order, because the check after the bad values pairs the two
    // lists by index.
    for (auto* param : p.getParameters())
        held.push_back(param->getValue());

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        for (auto* param : p.getParameters())
        {
            // The first call also notifies the listeners and the second only sets the value, so
            // both ways in have to refuse the bad number by themselves.
            param->setValueNotifyingHost(bad);
            param->setValue(bad);
        }

    for (int i = 0; i < p.getParameters().size(); ++i)
        EXPECT_EQ(p.getParameters()[i]->getValue(), held[static_cast<size_t>(i)]) << i;
    expectAllFiniteAndSavedClean(p, "host");

    // Finite values still arrive exactly as JUCE stores them.
    auto* output = p.parameters.getParameter("output");
    // A quarter of the way from -12 to 6 is -12 + 0.25 * 18 = -7.5.
    output->setValueNotifyingHost(0.25f);
    EXPECT_FLOAT_EQ(getPlain(p, "output"), -7.5f);
    auto* on = p.parameters.getParameter("eqHpOn");
    on->setValueNotifyingHost(0.3f);
    // A switch keeps the exact position it was sent and only get() turns it into on or off, so 0.3
    // is still stored while the switch reads as off.
    EXPECT_EQ(on->getValue(), 0.3f);
    EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(on)->get(), false);
    auto* mode = p.parameters.getParameter("mode");
    // The three modes are at 0, 0.5 and 1, so 0.4 is 0.8 in steps of the index and rounds to 1.
    mode->setValueNotifyingHost(0.4f);
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(mode)->getIndex(), 1);
    EXPECT_EQ(getPlain(p, "mode"), 1.0f);
}

TEST(NonFiniteParameters, RestoredValuesThatAreNotFiniteNumbersGiveTheDefault)
{
    ZUKProcessor source;
    setPlain(source, "k5", 0.5f);
    const auto valid = savedText(source);

    // Every value below replaces a PARAM value of the saved text.
    const std::pair<const char*, const char*> bad[] = {
        { "output", "nan" }, { "ceiling", "inf" }, { "k1", "" },        { "k2", "garbage" },
        { "k3", "-inf" },    { "eq1f", "1e999" },  { "mode", "nan" },   { "eqHpOn", "-nan" },
        { "k4", "0.5abc" },  { "trim", "1e309" },  { "clipType", " " }, { "eq2q", "NaN" },
    };
    auto xml = juce::parseXML(valid);
    ASSERT_NE(xml, nullptr);
    // Only the listed ids are overwritten. "k5" keeps its saved 0.5 and so shows later that one
    // bad value does not cost its neighbours theirs.
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        for (const auto& [id, value] : bad)
            if (param->getStringAttribute("id") == id)
                param->setAttribute("value", value);
    // The scale and the analysis below are valid content next to the bad values. They would be
    // lost if the restore threw away the whole state on the first bad number.
    xml->setAttribute("uiScale", "1.5");
    auto* analysis = xml->createNewChildElement("Analysis1");
    AnalysisSummary summary;
    // The mode number matches the 1 in the element name "Analysis1", and the summary is read back
    // below as Mode::snare.
    summary.mode = 1;
    summary.valid = 1;
    summary.hitCount = 4;
    summary.peakDb = -7.0f;
    summary.rmsDb = -19.0f;
    summary.snareBodyHz = 210.0f;
    const auto bytes = summary.toBytes();
    analysis->setAttribute("version", 1);
    // MemoryBlock's encoding is JUCE's own and puts the byte count before the data, so it pairs
    // with fromBase64Encoding and not with a standard Base64 decoder.
    analysis->setAttribute("data", juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);

    ZUKProcessor p;
    for (const auto& [id, value] : bad)
    {
        auto* param = p.parameters.getParameter(id);
        // Moves each parameter well away from its default first, to 0.1 for a default above 0.5
        // and to 0.9 otherwise. Had it stayed at the default, a restore that merely skipped the
        // bad value would pass too. The assertion below confirms the move, since choices snap to
        // their nearest step.
        param->setValueNotifyingHost(param->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
        ASSERT_NE(param->getValue(), param->getDefaultValue()) << id;
    }
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

    for (const auto& [id, value] : bad)
    {
        auto* param = p.parameters.getParameter(id);
        EXPECT_EQ(param->getValue(), param->getDefaultValue()) << id << " '" << value << "'";
    }
    EXPECT_FLOAT_EQ(getPlain(p, "k5"), 0.5f);
    EXPECT_EQ(p.parameters.state.getProperty("uiScale").toString(), "1.5");
    EXPECT_EQ(p.getSummary(Mode::snare).valid, 1);
    EXPECT_FLOAT_EQ(p.getSummary(Mode::snare).snareBodyHz, 210.0f);
    expectAllFiniteAndSavedClean(p, "restore");
}

// A stored number must be the whole text, apart from spaces around it, while typed text only needs
// to start with one: "-3 dB" can be typed but "0.5abc" cannot be restored. The size limit is that
// of a double, so 1e39 passes although no float holds it, and 1e309 fails.
TEST(NonFiniteParameters, StoredNumbersAreWholeFiniteDecimals)
{
    for (const auto* text : { "0", "-3", "+2", "0.25", ".5", "5.", "1.0e-6", "-1E+3", " 7 ", "1e39" })
        EXPECT_TRUE(Parameters::isFiniteNumber(text)) << text;
    for (const auto* text : { "", " ", "nan", "-nan", "inf", "-inf", "1e999", "1e309", "0.5abc", "abc", ".", "-", "1e",
                              "1e+", "0x10", "1,5", "1 2" })
        EXPECT_FALSE(Parameters::isFiniteNumber(text)) << text;
}
