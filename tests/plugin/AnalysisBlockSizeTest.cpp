// The summary an analysis run publishes depends on the audio alone, not on
// how the host cuts it into blocks: hit measurements are scheduled by
// sample counts, and the run's result is the analyser's own.
#include "HitAnalyser.h"
#include "TestSignals.h"
#include "ZUKProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int tick = 4800; // the runs' decisions, every 100 ms of audio

// After `lead` samples of silence, two seconds of kicks, snares and hats,
// then silence for the last hit's capture, its measurement and one more
// publication.
std::vector<float> drums(size_t lead = 0)
{
    std::vector<float> x(lead + static_cast<size_t>(rate * 2.6), 0.0f);
    testsig::Noise source(3);
    for (size_t i = 0; i < static_cast<size_t>(rate * 2.0); ++i)
    {
        const size_t eighth = i / 12000;
        const double t = static_cast<double>(i % 12000) / rate;
        const double noise = source.nextDouble();
        double v = 0.1 * std::exp(-t / 0.01) * noise;
        if (eighth % 4 == 0)
            v += 0.8 * std::exp(-t / 0.1) * std::sin(6.283185307 * (50.0 + 60.0 * std::exp(-t * 30.0)) * t);
        if (eighth % 4 == 2)
            v += 0.4 * std::exp(-t / 0.05) * noise + 0.3 * std::exp(-t / 0.04) * std::sin(6.283185307 * 200.0 * t);
        x[lead + i] = static_cast<float>(v);
    }
    return x;
}

// The run's summary as the processor publishes it; with switchAt > 0 the
// user picks the next mode during the block that ends at that sample, whose
// end is a tick.
AnalysisSummary processed(const std::vector<float>& x, Mode mode, int block, size_t switchAt = 0)
{
    ZUKProcessor p;
    auto* param = p.parameters.getParameter("mode");
    param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>(modeIndex(mode))));
    p.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (size_t at = 0; at + static_cast<size_t>(block) <= x.size(); at += static_cast<size_t>(block))
    {
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample(0, i, x[at + static_cast<size_t>(i)]);
            buffer.setSample(1, i, x[at + static_cast<size_t>(i)]);
        }
        if (at + static_cast<size_t>(block) == switchAt)
            param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>((modeIndex(mode) + 1) % 3)));
        p.processBlock(buffer, midi);
    }
    return p.getSummary(mode);
}

TEST(AnalysisBlockSize, SummaryIsTheAnalysersWhateverTheBlocks)
{
    const auto x = drums();
    for (const Mode mode : allModes)
    {
        // The first tick hears the signal; the run starts with the next block.
        auto a = std::make_unique<HitAnalyser>();
        a->prepare(rate);
        a->start(mode);
        for (size_t k = tick; k < x.size(); ++k)
            a->processSample(x[k], x[k]);
        const AnalysisSummary expected = a->makeSummary();
        ASSERT_GE(expected.hitCount, 5);

        for (int block : { 32, 96, 480 }) // each divides the tick
            EXPECT_EQ(processed(x, mode, block), expected) << "mode " << modeIndex(mode) << ", blocks of " << block;
    }
}

// The mode changes while a hit is still being measured: the run's input
// ends at the block after the tick, its owed measurement completes over the
// next blocks, and the old mode's slot receives exactly the summary of a
// run finished at that sample.
TEST(AnalysisBlockSize, ModeSwitchDuringAMeasurementPublishesTheFinishedRun)
{
    // A hat lands just before the tick at 1.8 s: its trigger closes the
    // snare's capture, whose measurement is under way at the tick.
    const size_t lead = static_cast<size_t>(rate * 0.0485);
    const size_t finishAt = 18 * tick;
    const auto x = drums(lead);
    for (const Mode mode : allModes)
    {
        auto a = std::make_unique<HitAnalyser>();
        a->prepare(rate);
        a->start(mode);
        for (size_t k = tick; k < finishAt; ++k)
            a->processSample(x[k], x[k]);
        ASSERT_TRUE(a->isMeasuring());
        a->finish();
        const AnalysisSummary expected = a->makeSummary();

        for (int block : { 32, 480 })
            EXPECT_EQ(processed(x, mode, block, finishAt), expected)
                << "mode " << modeIndex(mode) << ", blocks of " << block;
    }
}
} // namespace
