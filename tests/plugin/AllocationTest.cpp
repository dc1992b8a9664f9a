#include "AllocationCounter.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <cmath>

TEST(ProcessorAllocation, ProcessBlockNeverAllocates)
{
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
    ZUKProcessor p;
    p.prepareToPlay(48000.0, 1024);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 1024);

    // Parameter changes between blocks: every mode, every stage switched on,
    // and odd block sizes, so redesigns and all code paths run.
    const std::pair<const char*, float> changes[] = {
        { "mode", 0 }, { "k1", 1 }, { "k2", 1 }, { "k5", 0.8f }, { "clip", 0.7f }, { "clipType", 2 },
        { "mode", 1 }, { "s2", 1 }, { "s4", -1 }, { "eq1g", 9 }, { "eqHpSlope", 2 }, { "output", -7 },
        { "mode", 2 }, { "d1", 1 }, { "d2", 1 }, { "d4", 1 }, { "d5", -1 }, { "dMix", 0.4f }, { "trim", 6 },
    };

    int64_t t = 0;
    bool sawRun = false;
    alloccount::reset();
    for (const auto& [id, value] : changes)
    {
        auto* param = p.parameters.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(value));
        ASSERT_NEAR(param->convertFrom0to1(param->getValue()), value, 1e-4f) << id;
        for (int size : { 1024, 1, 31, 333, 0, 512 })
        {
            buffer.setSize(2, size, false, false, true);
            for (int i = 0; i < size; ++i, ++t)
            {
                const float x = static_cast<float>(0.8 * std::exp(-0.001 * static_cast<double>(t % 9000))
                                                   * std::sin(0.01 * static_cast<double>(t)));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, -x);
            }
            {
                alloccount::Watch watch;
                p.processBlock(buffer, midi);
            }
            // The message thread's side: analysis runs start, finish and
            // publish, match targets are rebuilt and handed over.
            p.timerCallback();
            sawRun = sawRun || p.analysisRunning.load();
        }
        // Checked after every change, so a failure names the setting that
        // brought the allocation in.
        EXPECT_EQ(alloccount::heapCalls(), 0) << "after " << id << " = " << value;
    }
    EXPECT_TRUE(sawRun); // analysis runs happened on the way

    // The counter works: an allocation and its free while watching are seen.
    {
        alloccount::Watch watch;
        int* volatile probe = new int(3);
        delete probe;
    }
    EXPECT_EQ(alloccount::heapCalls(), 2);
}
