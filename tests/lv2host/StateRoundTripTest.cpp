// A state the plug-in stored, restored into a new instance, is the same
// state and makes the same sound, whether the host hands it over through
// the state interface or keeps it as a lilv state in Turtle, as a session
// file does.

#include "Lv2TestSupport.h"
#include "StateText.h"

#include <gtest/gtest.h>

using namespace lv2test;

TEST(LilvState, StoredStateRestoresToTheSameOutput)
{
    const auto& session = learnedSession();
    ASSERT_EQ(session.error, "");

    // A session that has learned the drums, with settings of its own.
    lv2host::Instance original(world(), 48000.0, 512);
    ASSERT_EQ(original.error(), "");
    ASSERT_EQ(original.restoreStateString(statetext::encode(session.state)), LV2_STATE_SUCCESS);
    renderThrough(original, drums(48000.0, 0.5), 512,
                  { { "k2", "-0.3", -0.3f }, { "k4", "0.5", 0.5f }, { "eqLpSlope", "48 dB", 2.0f } });
    const auto stored = original.storeStateString();
    const auto bytes = statetext::decode(stored);
    ASSERT_TRUE(bytes.has_value()) << stored;
    const auto xml = statetext::xmlOf(*bytes);
    ASSERT_TRUE(xml.has_value());
    EXPECT_NE(xml->find("<Analysis0 "), std::string::npos) << "the learned summary is part of the state";
    EXPECT_EQ(std::stof(statetext::paramValue(*xml, "k4").value_or("nan")), 0.5f);

    // The render tool, from the same bytes, is the reference sound.
    ScratchFolder scratch;
    ASSERT_TRUE(writeFileBytes(scratch.file("stored.state"), *bytes));
    const auto input = drums(48000.0, 2.0, 11);
    std::string error;
    const auto tool = renderWithTool(scratch, input, 48000.0, { "--state-in", scratch.file("stored.state") }, error);
    ASSERT_EQ(error, "");

    lv2host::Instance viaInterface(world(), 48000.0, 512);
    ASSERT_EQ(viaInterface.error(), "");
    EXPECT_EQ(viaInterface.restoreStateString(stored), LV2_STATE_SUCCESS);
    EXPECT_EQ(viaInterface.storeStateString(), stored);
    EXPECT_EQ(bitDifference(renderThrough(viaInterface, input, 512), tool), "");

    const auto turtle = original.saveTurtle();
    EXPECT_NE(turtle.find(pluginUri + ":StateString"), std::string::npos) << turtle;
    lv2host::Instance viaTurtle(world(), 48000.0, 512);
    ASSERT_EQ(viaTurtle.error(), "");
    ASSERT_TRUE(viaTurtle.restoreTurtle(turtle));
    EXPECT_EQ(viaTurtle.storeStateString(), stored);
    EXPECT_EQ(bitDifference(renderThrough(viaTurtle, input, 512), tool), "");
}
