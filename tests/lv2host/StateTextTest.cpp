// The state text written the way the plug-in's LV2 wrapper writes it
// (JUCE's MemoryBlock form), checked against what the plug-in stores.

#include "Lv2TestSupport.h"
#include "StateText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace lv2test;

TEST(LilvStateText, KnownForms)
{
    // Six bits at a time from the lowest bit of the first byte up; bits past
    // the end read as zero.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        { {}, "0." },
        { { 0x01 }, "1.A." },
        { { 0xff }, "1.+C" },
        { { 0x00, 0x01 }, "2..D." },
        { { 0x3f, 0x00, 0x00 }, "3.+..." },
    };
    for (const auto& [bytes, text] : cases)
    {
        EXPECT_EQ(statetext::encode(bytes), text);
        EXPECT_EQ(statetext::decode(text), bytes) << text;
    }
}

TEST(LilvStateText, EveryLengthRoundTrips)
{
    testsig::Noise noise(2024);
    for (size_t n = 0; n <= 40; ++n)
    {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(noise.bits() >> 24);
        const auto text = statetext::encode(bytes);
        EXPECT_EQ(text.size(), std::to_string(n).size() + 1 + (n * 8 + 5) / 6);
        EXPECT_EQ(statetext::decode(text), bytes) << text;
    }
}

TEST(LilvStateText, RefusesOtherForms)
{
    for (const char* text : { "-1.", "2000000000.A", "", "abc", "3.+..", "3.+....", "1.A!" })
        EXPECT_FALSE(statetext::decode(text).has_value()) << text;
}

// What the plug-in stores decodes to its container and encodes back to the
// same text, character for character.
TEST(LilvStateText, RoundTripsWhatThePlugInStores)
{
    lv2host::Instance p(world(), 48000.0, 512);
    ASSERT_EQ(p.error(), "");
    const auto input = drums(48000.0, 0.05);
    renderThrough(p, input, 512, { { "output", "-3", -3.0f }, { "clipType", "Hard", 1.0f } });

    const auto text = p.storeStateString();
    const auto bytes = statetext::decode(text);
    ASSERT_TRUE(bytes.has_value()) << text;
    EXPECT_EQ(statetext::encode(*bytes), text);

    const auto xml = statetext::xmlOf(*bytes);
    ASSERT_TRUE(xml.has_value());
    EXPECT_EQ(statetext::container(*xml), *bytes);
    ASSERT_TRUE(statetext::paramValue(*xml, "output").has_value()) << *xml;
    EXPECT_EQ(std::stof(*statetext::paramValue(*xml, "output")), -3.0f);
    EXPECT_EQ(std::stof(*statetext::paramValue(*xml, "clipType")), 1.0f);

    // The container is laid out as the golden states are.
    const auto golden = fileBytes(std::string(ZUK_GOLDEN_DIR) + "/state-default.bin");
    const auto goldenXml = statetext::xmlOf(golden);
    ASSERT_TRUE(goldenXml.has_value());
    EXPECT_EQ(statetext::container(*goldenXml), golden);
}
