/*
 * Checks how raw EQ parameter values become the settings the filters use. One value record is
 * changed step by step, so each check builds on the edits before it; a filter frequency of 0 means
 * that filter is off.
 */
#include "EqMapping.h"

#include <gtest/gtest.h>

TEST(EqSettings, MadeFromRawParameterValues)
{
    EqParameterValues v; // the parameters' defaults
    EqSettings s = makeEqSettings(v);
    EXPECT_EQ(s.hpHz, 0.0f);
    EXPECT_EQ(s.lpHz, 0.0f);
    EXPECT_EQ(s.hpSlope, 1);
    EXPECT_EQ(s.lpSlope, 1);
    EXPECT_EQ(s.bellHz[0], 200.0f);
    EXPECT_EQ(s.bellHz[2], 5000.0f);

    v.hp = 20.5f; // still parked: off
    EXPECT_EQ(makeEqSettings(v).hpHz, 0.0f);
    v.hp = 20.6f;
    EXPECT_EQ(makeEqSettings(v).hpHz, 20.6f);
    v.hpOn = 0.5f; // switches are on strictly above 0.5
    EXPECT_EQ(makeEqSettings(v).hpHz, 0.0f);

    v.lp = 19900.0f;
    EXPECT_EQ(makeEqSettings(v).lpHz, 0.0f);
    v.lp = 19899.0f;
    EXPECT_EQ(makeEqSettings(v).lpHz, 19899.0f);

    v.hpSlope = 2.5f; // ties to even
    v.lpSlope = 7.0f; // clamped
    EXPECT_EQ(makeEqSettings(v).hpSlope, 2);
    EXPECT_EQ(makeEqSettings(v).lpSlope, 2);
    // 0.5 going to 0 is what tells ties-to-even from rounding half up: 2.5 ends at 2 either way,
    // since 3 would be clamped.
    v.hpSlope = 0.5f;
    v.lpSlope = -3.0f;
    EXPECT_EQ(makeEqSettings(v).hpSlope, 0);
    EXPECT_EQ(makeEqSettings(v).lpSlope, 0);

    v.bellGain[1] = -4.5f;
    v.bellFreq[1] = 1234.0f;
    v.bellQ[1] = 3.0f;
    EXPECT_EQ(makeEqSettings(v).bellGainDb[1], -4.5f);
    v.bellOn[1] = 0.0f; // off: the gain goes, frequency and Q stay
    s = makeEqSettings(v);
    EXPECT_EQ(s.bellGainDb[1], 0.0f);
    EXPECT_EQ(s.bellHz[1], 1234.0f);
    EXPECT_EQ(s.bellQ[1], 3.0f);
}
