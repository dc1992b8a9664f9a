// The LV2 in a lilv host sounds exactly like zuk-render: the same input and
// settings (sent as patch:Set before the first block, given to the tool on
// its command line) and the same block size give the same bits once the
// output is lined up by the latency the port reports.
//
// The analysis tunes the plug-in while it plays. Its decisions fall after
// the block that completes each 100 ms of audio since the plug-in was
// prepared (at instantiation here), so they land on the same samples as the
// tool's only at the same block size, playing from the start: the condition
// for exact equality when the plug-in learns during the render.

#include "Lv2TestSupport.h"
#include "StateText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lv2test;

namespace
{
struct Case
{
    const char* name;
    double rate;
    uint32_t block;
    bool learned;   // start from the learned Kick session; otherwise it learns the drums while it plays
    double seconds; // of input
};

float peak(const testsig::Stereo& audio)
{
    float m = 0.0f;
    for (const auto* channel : { &audio.l, &audio.r })
        for (float x : *channel)
            m = std::max(m, std::abs(x));
    return m;
}
} // namespace

TEST(LilvRenderToolBits, SameBitsAsTheRenderTool)
{
    const Case cases[] = {
        { "learned, 512", 48000.0, 512, true, 2.0 },
        { "learns while it plays, 512", 48000.0, 512, false, 3.0 },
        { "learns while it plays, odd blocks at 44.1 kHz", 44100.0, 37, false, 3.0 },
    };
    const std::vector<Setting> settings = {
        { "mode", "Kick", 0.0f }, { "k1", "0.6", 0.6f },         { "k3", "-0.4", -0.4f },
        { "clip", "0.5", 0.5f },  { "clipType", "Round", 2.0f }, { "output", "-2", -2.0f },
        { "eqHp", "80", 80.0f },  { "eq2g", "3.5", 3.5f },       { "eq3on", "off", 0.0f },
    };

    const auto& session = learnedSession();
    ASSERT_EQ(session.error, "");
    ASSERT_FALSE(session.state.empty());
    ScratchFolder scratch;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = drums(c.rate, c.seconds);

        auto arguments = toolArguments(settings);
        arguments.insert(arguments.end(), { "--block", std::to_string(c.block) });
        if (c.learned)
            arguments.insert(arguments.end(), { "--state-in", session.statePath() });
        std::string error;
        const auto tool = renderWithTool(scratch, input, c.rate, arguments, error);
        ASSERT_EQ(error, "");

        lv2host::Instance p(world(), c.rate, c.block);
        ASSERT_EQ(p.error(), "");
        if (c.learned)
        {
            ASSERT_EQ(p.restoreStateString(statetext::encode(session.state)), LV2_STATE_SUCCESS);
        }
        const auto viaLv2 = renderThrough(p, input, c.block, settings);

        EXPECT_EQ(p.latency(), c.rate == 48000.0 ? latencyAt48k : latencyAt44k1);
        EXPECT_GT(peak(viaLv2), 0.1f);
        EXPECT_EQ(bitDifference(viaLv2, tool), "");

        // The Kick summary is there afterwards, restored or learned; learned,
        // a run ended inside the render and the comparison covered the sound
        // before and after the plug-in retuned itself.
        const auto stored = statetext::decode(p.storeStateString());
        ASSERT_TRUE(stored.has_value());
        EXPECT_NE(statetext::xmlOf(*stored).value_or("").find("<Analysis0 "), std::string::npos);
    }
}
