/*
 * Checks that a newly built processor reports its product name.
 */
#include "ZUKProcessor.h"
#include <gtest/gtest.h>

TEST(ProcessorSmoke, NameIsZuk)
{
    ZUKProcessor p;
    EXPECT_EQ(p.getName(), juce::String("ZUK!"));
}
