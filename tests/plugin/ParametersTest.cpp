/*
 * Holds the processor's parameters against the table that defines them, and checks the conversions
 * between values and the texts a host shows or accepts. Tests that need real parameters use a
 * fixture, which gives each of them a new processor and looks parameters up by id. Its helpers
 * follow a host's route in both directions: a plain value is normalised and then turned into text,
 * and a typed text becomes a normalised value and then a plain one. The formatting and rounding
 * functions are also called directly, without a processor, at the values where their result
 * changes.
 */
#include "Parameters.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
// The whole layout in host order (IDs, names, kinds, ranges, defaults and
// value texts) is held against the golden listing in GoldenTest.cpp.

class ParametersTest : public ::testing::Test
{
protected:
    ZUKProcessor processor;

    // Returns a reference, so an unknown id has to throw. The test then fails with the id in its
    // message instead of reading through a null pointer.
    juce::RangedAudioParameter& param(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(std::string("no parameter ") + id);
        return *p;
    }

    // The plain value passes through the normalised form first, so the range's mapping and its
    // rounding are tested along with the text.
    juce::String textOf(const char* id, float plain)
    {
        auto& p = param(id);
        return p.getText(p.convertTo0to1(plain), 0);
    }

    // The result is already limited to the parameter's range: "100" typed into "output" comes back
    // as 6.
    float valueOf(const char* id, const juce::String& text)
    {
        auto& p = param(id);
        return p.convertFrom0to1(p.getValueForText(text));
    }
};
} // namespace

// The skew is the exponent that puts the chosen centre at position 0.5, ln 0.5 / ln((centre -
// start) / (end - start)). For 20 to 500 around 90 that is ln 0.5 / ln(70 / 480) = -0.6931 /
// -1.9253 = 0.36002.
TEST_F(ParametersTest, SkewsPutTheMiddleOnTheCentre)
{
    EXPECT_NEAR(Parameters::skewForCentre(20, 500, 90), 0.36002f, 1.0e-5f);
    EXPECT_NEAR(Parameters::skewForCentre(1000, 20000, 6000), 0.51921f, 1.0e-5f);
    EXPECT_NEAR(Parameters::skewForCentre(20, 20000, 1000), 0.22990f, 1.0e-5f);
    EXPECT_NEAR(Parameters::skewForCentre(0.3f, 10, 1), 0.26367f, 1.0e-5f);

    // The middle position as the host's text shows it. The bell frequency
    // lands a hair below 1000 Hz in single precision, so it reads in Hz.
    const std::pair<const char*, const char*> middles[] = {
        { "eq1q", "1.00" }, { "eq2f", "1000 Hz" }, { "eqHp", "90 Hz" }, { "eqLp", "6.00 kHz" }
    };
    // Passes the position 0.5 straight in instead of using textOf, because the middle of the knob
    // is what is being tested here.
    for (const auto& [id, text] : middles)
        EXPECT_EQ(param(id).getText(0.5f, 0), juce::String(text)) << id;
}

// The processor's parameters are the table's rows, in its order.
TEST_F(ParametersTest, LayoutIsTheTable)
{
    const auto& params = processor.getParameters();
    // Must stop the test on a mismatch, since the loop uses the same index for the parameters and
    // the table.
    ASSERT_EQ(params.size(), Parameters::numParameters);
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = Parameters::table[static_cast<size_t>(i)];
        SCOPED_TRACE(row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), juce::String(row.id));
        EXPECT_EQ(p->getName(100), juce::String(row.name));
        EXPECT_EQ(p->getVersionHint(), row.version);
        // Compares addresses: definition() has to return the table's own row, not a copy with
        // equal contents.
        EXPECT_EQ(&Parameters::definition(row.id), &row);
        EXPECT_EQ(Parameters::indexOf(row.id), i);
        // The limits are compared exactly, as they are copied values and not computed ones.
        // Choices and switches have no range of their own in this check.
        if (row.kind == Parameters::Kind::number)
        {
            EXPECT_EQ(p->getNormalisableRange().start, row.start);
            EXPECT_EQ(p->getNormalisableRange().end, row.end);
            EXPECT_EQ(p->getNormalisableRange().interval, row.interval);
            EXPECT_NE(row.format, Parameters::Format::none);
        }
        if (row.kind == Parameters::Kind::choice)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p->getText(static_cast<float>(c) / 2.0f, 0),
                          juce::String(row.choices[static_cast<size_t>(c)]));
    }
    // An unknown id gives -1, which must not be used as an index into the table.
    EXPECT_EQ(Parameters::indexOf("nothing"), -1);
}

// Hosts list a macro as its mode's name and its knob's caption, a mix as
// the mode's name and "Mix".
TEST_F(ParametersTest, MacroAndMixNamesFollowTheirMode)
{
    for (const Mode m : allModes)
    {
        const juce::String mode = Parameters::modeName(m);
        for (int k = 0; k < Parameters::numMacros; ++k)
        {
            const auto& macro = Parameters::macro(m, k);
            EXPECT_EQ(param(macro.id).getName(100), mode + " " + macro.caption);
        }
        EXPECT_EQ(param(Parameters::mix(m).id).getName(100), mode + " Mix");
    }
    // The loop takes its expected names from the same table the parameters are built on, so these
    // literals pin down a few entries independently. Macros count from 0, which makes index 3 of
    // the snare "s4".
    EXPECT_STREQ(Parameters::modeName(Mode::kick), "Kick");
    EXPECT_STREQ(Parameters::macro(Mode::snare, 3).id, "s4");
    EXPECT_STREQ(Parameters::mix(Mode::drums).id, "dMix");
}

TEST(ParameterTexts, FormatsAtTheirBoundaries)
{
    using namespace Parameters;
    // The rows sit on both sides of each change. The unit follows the value before rounding, so
    // 999.6 reads "1000 Hz" and only 1000 itself moves to kHz. The sign follows the rounded value,
    // so -0.004 is -0.4 %, rounds to 0 and shows no minus.
    const std::pair<juce::String, const char*> cases[] = {
        { highPassFrequencyText(20.0f), "Off" },
        { highPassFrequencyText(20.5f), "Off" },
        { highPassFrequencyText(20.51f), "21 Hz" },
        { highPassFrequencyText(21.0f), "21 Hz" },
        { lowPassFrequencyText(20000.0f), "Off" },
        { lowPassFrequencyText(19900.0f), "Off" },
        { lowPassFrequencyText(19899.0f), "19.90 kHz" },
        { frequencyText(999.6f), "1000 Hz" },
        { frequencyText(999.99994f), "1000 Hz" },
        { frequencyText(1000.0f), "1.00 kHz" },
        { frequencyText(200.0f), "200 Hz" },
        { frequencyText(20000.0f), "20.00 kHz" },
        { signedPercentText(0.35f), "+35 %" },
        { signedPercentText(-0.2f), "-20 %" },
        { signedPercentText(0.0f), "0 %" },
        { signedPercentText(-0.004f), "0 %" },
        { signedPercentText(0.005f), "0 %" },  // 0.5 rounds to the even 0
        { signedPercentText(0.015f), "+2 %" }, // 1.5 rounds to the even 2
        { percentText(1.0f), "100 %" },
        { percentText(0.125f), "12 %" }, // 12.5 rounds to the even 12
        { decibelText(-1.0f), "-1.0 dB" },
        { decibelText(6.0f), "6.0 dB" },
        { decibelText(-0.1f), "-0.1 dB" },
        { plain2Text(1.0f), "1.00" },
        { plain2Text(0.3f), "0.30" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, juce::String(expected));
}

TEST_F(ParametersTest, HostTextsComeFromTheRightFormat)
{
    // For choices and switches the plain value is the index: 2 on "eqLpSlope" is the third slope,
    // "48 dB", and 1 on "eqHpOn" is "On".
    const std::tuple<const char*, float, const char*> cases[] = {
        { "mode", 0, "Kick" },        { "mode", 2, "Drums" },       { "k1", 0.35f, "+35 %" },
        { "d5", -0.2f, "-20 %" },     { "clip", 0.5f, "50 %" },     { "clipType", 2, "Round" },
        { "eqHp", 20, "Off" },        { "eqHp", 120, "120 Hz" },    { "eqLp", 20000, "Off" },
        { "eqLp", 8000, "8.00 kHz" }, { "eq1f", 200, "200 Hz" },    { "eq3f", 5000, "5.00 kHz" },
        { "eq2g", -3, "-3.0 dB" },    { "eq2q", 2.5f, "2.50" },     { "eqHpOn", 1, "On" },
        { "eq1on", 0, "Off" },        { "eqLpSlope", 2, "48 dB" },  { "output", -6, "-6.0 dB" },
        { "trim", 3, "3.0 dB" },      { "ceiling", -1, "-1.0 dB" }, { "specMatch", 1, "On" },
        { "dMix", 1, "100 %" },
    };
    for (const auto& [id, value, expected] : cases)
        EXPECT_EQ(textOf(id, value), juce::String(expected)) << id << " " << value;
}

TEST_F(ParametersTest, TypedTextsGiveValues)
{
    // Percent formats divide the typed number by 100 with or without the sign, so "35" gives 0.35,
    // and "-250 %" gives -2.5, which is limited to -1. A lower-case k multiplies by 1000, with or
    // without a space before it.
    const std::tuple<const char*, const char*, float>
        cases[] = {
            { "eq1f", "2.5k", 2500 },     { "eq1f", "2.5 kHz", 2500 },
            { "eq1f", "2.5 KHZ", 20 }, // no lower-case k: 2.5 Hz, limited to the range
            { "eqHp", "Off", 20 },     // no number reads as 0, limited to 20 Hz
            { "eqLp", "Off", 1000 },      { "eqLp", "12k", 12000 },
            { "eqHp", "  150 Hz", 150 },  { "k1", "+35 %", 0.35f },
            { "k1", "35", 0.35f },        { "k1", "-250 %", -1 },
            { "kMix", "50 %", 0.5f },     { "clip", "abc", 0 },
            { "output", "-3 dB", -3 },    { "output", "100", 6 },
            { "ceiling", "-0.5", -0.5f }, { "eq1q", "2", 2 },
            { "mode", "Snare", 1 },       { "clipType", "Hard", 1 },
            { "eqHpSlope", "48 dB", 2 },
        };
    // The tolerance covers the trip through a normalised float: 0.0001 for small values, 0.012 at
    // 12000.
    for (const auto& [id, text, expected] : cases)
        EXPECT_NEAR(valueOf(id, text), expected, std::max(1.0e-4f, std::abs(expected) * 1.0e-6f))
            << id << " '" << text << "'";
}

// Halves go to the even index, so 0.5 gives 0 while both 1.5 and 2.5 give 2; rounding halves up
// would turn 2.5 into 3, past the last of three choices. NaN falls back to the first choice. A
// switch is on only above 0.5, so exactly 0.5 is off.
TEST(ParameterRules, RoundingAndSwitches)
{
    using Parameters::choiceIndex;
    EXPECT_EQ(choiceIndex(0.5f), 0);
    EXPECT_EQ(choiceIndex(1.5f), 2);
    EXPECT_EQ(choiceIndex(2.5f), 2);
    EXPECT_EQ(choiceIndex(1.49f), 1);
    EXPECT_EQ(choiceIndex(std::nanf("")), 0);
    EXPECT_FALSE(Parameters::switchOn(0.5f));
    EXPECT_TRUE(Parameters::switchOn(0.51f));
}
