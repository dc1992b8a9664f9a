// What hosts do to a plug-in: every sample rate from 8 kHz to 384 kHz,
// block sizes from 0 to 8192 and block sizes that change every call,
// re-preparation at other rates, releaseResources, mono and stereo inputs.
// Nothing may crash or read or write out of range (the ASan build runs these
// too), the output stays finite and the latency always matches the rate.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace processortest;

namespace
{
const double allRates[] = { 8000.0,  11025.0, 16000.0, 22050.0,  24000.0,  32000.0,  44100.0, 48000.0,
                            64000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

// Runs `total` samples of drums through the processor in the given block
// sizes (cycled), with the buffer sized exactly to each block as hosts do.
int64_t play(ZUKProcessor& p, Drums& drums, const std::vector<int>& sizes, int64_t total, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, 8192);
    juce::MidiBuffer midi;
    int64_t done = 0;
    int nonFinite = 0;
    for (size_t k = 0; done < total || k < sizes.size(); ++k)
    {
        const int n = sizes[k % sizes.size()];
        buffer.setSize(channels, n, false, false, true);
        drums.fill(buffer, n);
        p.processBlock(buffer, midi);
        nonFinite += allFinite(buffer, channels, n) ? 0 : 1;
        done += n;
    }
    EXPECT_EQ(nonFinite, 0);
    return done;
}

void expectPublishedStateFinite(const ZUKProcessor& p)
{
    EXPECT_TRUE(std::isfinite(p.lastInputPeakDb.load()));
    int bad = 0;
    for (const auto& v : p.displayFeed.outputHistory)
        bad += std::isfinite(v.load()) ? 0 : 1;
    for (const auto& v : p.displayFeed.peakHistory)
        bad += std::isfinite(v.load()) ? 0 : 1;
    EXPECT_EQ(bad, 0);
    EXPECT_GE(p.displayFeed.historyWritePos.load(), 0);
    EXPECT_LT(p.displayFeed.historyWritePos.load(), DisplayFeed::historySize);
    EXPECT_GE(p.displayFeed.peakWritePos.load(), 0);
    EXPECT_LT(p.displayFeed.peakWritePos.load(), DisplayFeed::peakHistorySize);
}
} // namespace

// Every rate, every stage engaged: the reported latency is P + e + 70 for
// the rate, and 0.3 s of drums in awkward block sizes play cleanly.
TEST(HostCalls, EveryRateReportsItsLatencyAndPlays)
{
    ZUKProcessor p;
    engageEveryStage(p);
    for (double rate : allRates)
    {
        SCOPED_TRACE(rate);
        p.prepareToPlay(rate, 512);
        EXPECT_EQ(p.getLatencySamples(), expectedLatency(rate));
        Drums drums(rate);
        play(p, drums, { 1, 0, 33, 512, 31, 2, 1023, 32, 4096 }, static_cast<int64_t>(rate * 0.3));
        expectPublishedStateFinite(p);
        EXPECT_EQ(p.displayFeed.publishedSampleRate.load(), rate);
    }
}

// The rates hosts run at: 8 kHz, 44.1 kHz and its multiples, 48 kHz,
// 192 kHz and 384 kHz each give exactly the documented latency.
TEST(HostCalls, LatencyTable)
{
    const std::pair<double, int> table[] = {
        { 8000.0, 96 + 16 + 70 },
        { 22050.0, 265 + 44 + 70 },
        { 44100.0, 687 },
        { 48000.0, 742 },
        { 88200.0, 1058 + 176 + 70 },
        { 96000.0, 1414 },
        { 176400.0, 2117 + 353 + 70 },
        { 192000.0, 2304 + 384 + 70 },
        { 384000.0, 4608 + 768 + 70 },
    };
    ZUKProcessor p;
    for (const auto& [rate, latency] : table)
    {
        p.prepareToPlay(rate, 256);
        EXPECT_EQ(p.getLatencySamples(), latency) << rate;
    }
}

// Block sizes 0 to 8192: the edges (0, 1, 2, 31..33, 4096, 8192), odd sizes
// and a sweep through the range in steps of 97 samples. The output equals a
// run of the same stream in blocks of 32 (control blocks count along the
// stream, so the host's block size never changes the sound).
TEST(HostCalls, BlockSizesZeroTo8192AreBitIdenticalToBlocksOf32)
{
    std::vector<int> sizes { 0, 1, 2, 31, 32, 33, 3, 127, 4096, 8192, 0, 1000, 4095, 8191, 511, 513 };
    for (int n = 5; n <= 8192; n += 97)
        sizes.push_back(n);

    int64_t total = 0;
    for (int n : sizes)
        total += n;

    // The stream in the test's block sizes, recorded.
    const auto render = [total](const std::vector<int>& blocks)
    {
        ZUKProcessor p;
        engageEveryStage(p);
        p.prepareToPlay(48000.0, 8192);
        Drums drums(48000.0);
        std::vector<float> out;
        out.reserve(static_cast<size_t>(total) * 2);
        juce::AudioBuffer<float> buffer(2, 8192);
        juce::MidiBuffer midi;
        int64_t done = 0;
        for (size_t k = 0; done < total; ++k)
        {
            const int n = static_cast<int>(std::min<int64_t>(blocks[k % blocks.size()], total - done));
            buffer.setSize(2, n, false, false, true);
            drums.fill(buffer, n);
            p.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                out.push_back(buffer.getSample(0, i));
                out.push_back(buffer.getSample(1, i));
            }
            done += n;
        }
        return out;
    };

    const auto varied = render(sizes);
    const auto fixed = render({ 32 });
    ASSERT_EQ(varied.size(), fixed.size());
    EXPECT_EQ(std::memcmp(varied.data(), fixed.data(), varied.size() * sizeof(float)), 0);
    for (float y : varied)
        ASSERT_TRUE(std::isfinite(y));
}

// Random block sizes (fixed seed) with a re-preparation at a random rate
// every few hundred milliseconds, releaseResources in between now and then,
// and the latency checked after every prepare.
TEST(HostCalls, RandomBlocksAndRepeatedPrepareAtOtherRates)
{
    ZUKProcessor p;
    engageEveryStage(p);
    testsig::Noise random(20261215);
    int prepares = 0;
    for (int round = 0; round < 24; ++round)
    {
        const double rate = allRates[random.below(static_cast<int>(std::size(allRates)))];
        const int maxBlock = 1 + random.below(8192);
        p.prepareToPlay(rate, maxBlock);
        ++prepares;
        ASSERT_EQ(p.getLatencySamples(), expectedLatency(rate)) << rate;

        std::vector<int> sizes;
        for (int k = 0; k < 40; ++k)
            sizes.push_back(random.below(maxBlock + 1));
        Drums drums(rate);
        play(p, drums, sizes, static_cast<int64_t>(rate * 0.1));
        expectPublishedStateFinite(p);

        if (round % 3 == 2)
            p.releaseResources();
    }
    // A release followed by a prepare at the first rate behaves like a fresh instance.
    p.releaseResources();
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.getLatencySamples(), 742);
    EXPECT_EQ(prepares, 24);
}

// Mono and stereo input layouts at several rates, and buffers with fewer
// channels than the layout (returned untouched).
TEST(HostCalls, MonoAndStereoLayouts)
{
    for (const auto& input : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        SCOPED_TRACE(input.getDescription());
        ZUKProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(input);
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p.setBusesLayout(layout));
        engageEveryStage(p);
        for (double rate : { 8000.0, 44100.0, 96000.0, 384000.0 })
        {
            p.prepareToPlay(rate, 1024);
            EXPECT_EQ(p.getLatencySamples(), expectedLatency(rate));
            Drums drums(rate);
            // JUCE hands the processor max(inputs, outputs) = 2 channels.
            play(p, drums, { 1024, 7, 0, 333 }, static_cast<int64_t>(rate * 0.1), 2);
            expectPublishedStateFinite(p);
        }

        // One channel or none: nothing is touched.
        for (int channels : { 1, 0 })
        {
            juce::AudioBuffer<float> buffer(channels, 64);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample(c, i, 0.25f);
            juce::MidiBuffer midi;
            p.processBlock(buffer, midi);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(buffer.getSample(c, i), 0.25f);
        }
    }
}

// A mono instance widens channel 0 before the engine: the two output
// channels are identical at every rate and block size.
TEST(HostCalls, MonoInputGivesIdenticalChannels)
{
    ZUKProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(p.setBusesLayout(layout));
    setParameter(p, "mode", 2.0f);
    setParameter(p, "d5", -1.0f); // width macro: any stereo difference would show
    for (double rate : { 22050.0, 176400.0 })
    {
        p.prepareToPlay(rate, 777);
        Drums drums(rate);
        juce::AudioBuffer<float> buffer(2, 777);
        juce::MidiBuffer midi;
        int differing = 0;
        for (int block = 0; block < 40; ++block)
        {
            const int n = block % 5 == 0 ? 1 : 777;
            buffer.setSize(2, n, false, false, true);
            drums.fill(buffer, n);
            buffer.clear(1, 0, n); // the host leaves channel 1 as scratch
            p.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
                differing += buffer.getSample(0, i) == buffer.getSample(1, i) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << rate;
    }
}
