// The latency port: after a block it holds the plug-in's delay in samples,
// the one the VST3 and the render tool compensate, and the audio is late by
// exactly that much.

#include "Lv2TestSupport.h"

#include <gtest/gtest.h>

using namespace lv2test;

TEST(LilvLatencyPort, ReportsTheDelayAtEachRate)
{
    const std::pair<double, int> cases[] = { { 48000.0, latencyAt48k }, { 44100.0, latencyAt44k1 }, { 96000.0, 1414 } };
    for (const auto& [rate, latency] : cases)
    {
        SCOPED_TRACE(rate);
        lv2host::Instance p(world(), rate, 256);
        ASSERT_EQ(p.error(), "");

        // Drums Mix at 0 % is the dry input, only delayed: the lined-up
        // output is the input itself when the port tells the truth (kept
        // under the ceiling, where the limiter leaves it alone).
        auto input = drums(rate, 0.2);
        for (auto* channel : { &input.l, &input.r })
            for (auto& x : *channel)
                x *= 0.4f;
        const auto out = renderThrough(p, input, 256, { { "mode", "Drums", 2.0f }, { "dMix", "0", 0.0f } });
        EXPECT_EQ(p.latency(), latency);
        EXPECT_EQ(bitDifference(out, input), "");
    }
}

// A block of one sample still reports it (hosts may cut that finely).
TEST(LilvLatencyPort, ReportedFromTheShortestBlock)
{
    lv2host::Instance p(world(), 48000.0, 1);
    ASSERT_EQ(p.error(), "");
    const float in = 0.0f;
    float outL = 1.0f, outR = 1.0f;
    p.run(&in, &in, &outL, &outR, 1);
    EXPECT_EQ(p.latency(), latencyAt48k);
}
