/*
 * Drives the whole processor as a host would: identity and bus queries, prepare, audio blocks,
 * state save and restore, and the spin lock on its own. Most audio tests feed a repeatable signal,
 * whose value depends only on the stream position and channel, and compare the output with a
 * second processor or with values worked out from the output. Many comparisons are exact, so the
 * expected values have to be computed with the same float operations in the same order. Blocks
 * must follow prepareToPlay, and tests that need signal first run past the latency, 742 samples at
 * 48 kHz.
 */
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

Layout makeLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    Layout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

void setPlain(ZUKProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// A deterministic drum-like test signal: decaying tone bursts.
float testSample(int64_t i, int channel)
{
    // The burst restarts every 12000 samples, 0.25 s at 48 kHz, by which time the envelope is down
    // to exp(-7.5), about 0.0006. The channels differ, 60 Hz and 80 Hz, so a swap or a mix of the
    // two can be noticed.
    const double t = static_cast<double>(i % 12000) / 48000.0;
    const double env = std::exp(-t * 30.0);
    return static_cast<float>(0.5 * env
                              * std::sin(2.0 * juce::MathConstants<double>::pi * (60.0 + 20.0 * channel) * t));
}

// start is the position in the whole stream, not in the buffer, so consecutive blocks join without
// a jump.
void fill(juce::AudioBuffer<float>& buffer, int64_t start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, testSample(start + i, c));
}
} // namespace

TEST(ProcessorIdentity, AnswersTheHostsQueries)
{
    ZUKProcessor p;
    EXPECT_EQ(p.getName(), juce::String("ZUK!"));
    // Before any prepare: the longest ring at 48 kHz.
    DrumEngine at48k;
    // A separate engine supplies the expected tail, so the test holds no number that would have to
    // follow changes in the ring times.
    at48k.prepare(48000.0);
    EXPECT_EQ(p.getTailLengthSeconds(), at48k.ringTailSeconds());
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), juce::String("Default"));

    // Both calls are accepted and have no effect: there is one program and its name is fixed.
    p.setCurrentProgram(0);
    p.changeProgramName(0, "Renamed");
    EXPECT_EQ(p.getProgramName(0), juce::String("Default"));
    EXPECT_EQ(p.getCurrentProgram(), 0);

    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), juce::String("Input"));
    EXPECT_EQ(p.getBus(false, 0)->getName(), juce::String("Output"));
    EXPECT_EQ(p.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());
}

TEST(ProcessorIdentity, BusLayouts)
{
    ZUKProcessor p;
    using Set = juce::AudioChannelSet;
    // The decision goes by channel set, not by channel count: JUCE's canonical set of two is
    // stereo and passes, while two discrete channels are refused. Mono is accepted as input only.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::canonicalChannelSet(2), Set::stereo(), true },
        { Set::discreteChannels(2), Set::stereo(), false },
    };
    for (const auto& [in, out, accepted] : cases)
        EXPECT_EQ(p.checkBusesLayoutSupported(makeLayout(in, out)), accepted)
            << in.getDescription() << " -> " << out.getDescription();
}

TEST(ProcessorPrepare, ReportsTheEngineLatencyAndTailAtEveryRate)
{
    ZUKProcessor p;
    const std::pair<double, int> cases[] = {
        { 48000.0, 742 }, { 44100.0, 687 }, { 96000.0, 1414 }, { 8000.0, 96 + 16 + 70 }, { 384000.0, 4608 + 768 + 70 },
    };
    for (const auto& [rate, latency] : cases)
    {
        // The same processor is prepared again for each rate, so a latency or tail left over from
        // the previous rate would show.
        p.prepareToPlay(rate, 512);
        EXPECT_EQ(p.getLatencySamples(), latency) << rate;
        EXPECT_EQ(p.displayFeed.publishedSampleRate.load(), rate);
        DrumEngine engine;
        engine.prepare(rate);
        EXPECT_EQ(p.getTailLengthSeconds(), engine.ringTailSeconds()) << rate;
        // The tail must cover the delay and more than a second of ringing after it, or a host
        // could cut the end off.
        EXPECT_GT(p.getTailLengthSeconds(), latency / rate + 1.0) << rate;
    }
}

TEST(ProcessorPrepare, PeakEntriesSpanFourSeconds)
{
    // One peak entry per round-half-even(rate * 4 / 1024) samples.
    const std::pair<double, int> cases[] = { { 48000.0, 188 }, { 44100.0, 172 }, { 96000.0, 375 }, { 8000.0, 31 } };
    for (const auto& [rate, perPeak] : cases)
    {
        ZUKProcessor p;
        p.prepareToPlay(rate, 512);
        // One sample short of an entry, so nothing may be published yet; the single sample that
        // follows completes it.
        juce::AudioBuffer<float> buffer(2, perPeak - 1);
        juce::MidiBuffer midi;
        fill(buffer, 0);
        p.processBlock(buffer, midi);
        EXPECT_EQ(p.displayFeed.peakWritePos.load(), 0) << rate;

        juce::AudioBuffer<float> one(2, 1);
        fill(one, perPeak - 1);
        p.processBlock(one, midi);
        EXPECT_EQ(p.displayFeed.peakWritePos.load(), 1) << rate;
    }
}

// Two processors prepared alike and fed the same input. A test changes a setting on one, and the
// other shows what the output would have been without it.
class ProcessorBlocks : public ::testing::Test
{
protected:
    ZUKProcessor a, b;
    juce::MidiBuffer midi;
    int64_t position = 0;

    void SetUp() override
    {
        a.prepareToPlay(48000.0, 512);
        b.prepareToPlay(48000.0, 512);
    }

    // Runs the same input through both processors.
    void run(juce::AudioBuffer<float>& outA, juce::AudioBuffer<float>& outB, int n)
    {
        outA.setSize(2, n);
        outB.setSize(2, n);
        fill(outA, position);
        fill(outB, position);
        // Advanced once per pair of blocks, after both buffers are filled, so both processors hear
        // the same stretch of the stream.
        position += n;
        a.processBlock(outA, midi);
        b.processBlock(outB, midi);
    }
};

TEST_F(ProcessorBlocks, OutputGainGlidesOverOneBlockThenHolds)
{
    juce::AudioBuffer<float> outA, outB;
    for (int i = 0; i < 4; ++i)
        run(outA, outB, 512); // past the latency, so the output carries signal

    // Set between two blocks, so the next block has to glide from unity to the new gain.
    setPlain(b, "output", -6.0f);
    run(outA, outB, 512);

    const float g = std::pow(10.0f, -6.0f * 0.05f);
    EXPECT_NEAR(g, 0.501187f, 1.0e-6f);
    // About -0.000974 per sample. The gain must be summed up step by step as below; computing 1 +
    // i * step would round differently and break the exact comparison.
    const float step = (g - 1.0f) / 512.0f;
    float gain = 1.0f;
    int nonZero = 0;
    for (int i = 0; i < 512; ++i)
    {
        // The step comes before the sample: the first one already carries 1 + step, and the last
        // one reaches g.
        gain += step;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(outB.getSample(c, i), outA.getSample(c, i) * gain) << i;
            nonZero += outA.getSample(c, i) != 0.0f;
        }
    }
    // Guards against comparing silence with silence, which would pass with any gain.
    EXPECT_GT(nonZero, 500);
    // The 512 additions leave a small rounding error, hence the tolerance. The next block must not
    // inherit it.
    EXPECT_NEAR(gain, g, 1.0e-5f);

    // The next block starts from exactly g.
    run(outA, outB, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            EXPECT_EQ(outB.getSample(c, i), outA.getSample(c, i) * g);
}

TEST_F(ProcessorBlocks, EmptyBlockMovesTheGainWithoutTouchingHistories)
{
    juce::AudioBuffer<float> outA, outB;
    for (int i = 0; i < 3; ++i)
        run(outA, outB, 500);

    const int historyBefore = b.displayFeed.historyWritePos.load();
    const int peaksBefore = b.displayFeed.peakWritePos.load();
    setPlain(b, "output", 3.0f);
    juce::AudioBuffer<float> empty(2, 0);
    // With no samples to spread the change over, the gain has to jump to its target at once.
    b.processBlock(empty, midi);
    EXPECT_EQ(b.displayFeed.historyWritePos.load(), historyBefore);
    EXPECT_EQ(b.displayFeed.peakWritePos.load(), peaksBefore);

    // No glide left: the whole next block carries the new gain.
    const float g = std::pow(10.0f, 3.0f * 0.05f);
    run(outA, outB, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(outB.getSample(c, i), outA.getSample(c, i) * g);
}

TEST_F(ProcessorBlocks, HistoriesHoldTheFinalOutput)
{
    juce::AudioBuffer<float> outA, outB;
    // Here the changed processor is a, so a history taken before the output gain would differ from
    // the buffer.
    setPlain(a, "output", -3.0f);
    for (int i = 0; i < 5; ++i)
        run(outA, outB, 300); // 1500 samples: past the latency, the gain glided in

    const int before = a.displayFeed.historyWritePos.load();
    run(outA, outB, 100);
    EXPECT_EQ(a.displayFeed.historyWritePos.load(), (before + 100) % DisplayFeed::historySize);
    // The history holds the mean of both channels. Indices are taken modulo the ring size, because
    // the hundred samples may run over its end.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.displayFeed.outputHistory[static_cast<size_t>((before + i) % DisplayFeed::historySize)].load(),
                  (outA.getSample(0, i) + outA.getSample(1, i)) * 0.5f);

    // Positions wrap around the ring.
    for (int i = 0; i < 30; ++i)
        run(outA, outB, 300);
    // position is 10600 by now: 1500, then 100, then 30 blocks of 300. The write position is that
    // count modulo the ring size, which also shows that no sample was skipped or counted twice.
    EXPECT_EQ(a.displayFeed.historyWritePos.load(), static_cast<int>((position) % DisplayFeed::historySize));
}

TEST_F(ProcessorBlocks, PeakEntriesCarryAcrossBlocks)
{
    // 188 samples per entry at 48 kHz; blocks of 100 split entries.
    std::vector<float> peaks;
    // The hold and its counter live outside the block loop, as the processor must keep its own
    // between calls: the first entry takes all of block 0 and 88 samples of block 1.
    float hold = 0.0f;
    int count = 0;
    juce::AudioBuffer<float> outA, outB;
    for (int block = 0; block < 40; ++block)
    {
        run(outA, outB, 100);
        for (int i = 0; i < 100; ++i)
        {
            hold = std::max({ hold, std::abs(outA.getSample(0, i)), std::abs(outA.getSample(1, i)) });
            if (++count == 188)
            {
                peaks.push_back(hold);
                hold = 0.0f;
                count = 0;
            }
        }
    }
    // 4000 samples give 21 full entries; the 52 left over stay in the hold and must not be
    // published.
    ASSERT_EQ(a.displayFeed.peakWritePos.load(), static_cast<int>(peaks.size()));
    // Without a nonzero entry the comparisons would hold for a history that was never written with
    // signal.
    bool anyNonZero = false;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        EXPECT_EQ(a.displayFeed.peakHistory[i].load(), peaks[i]) << i;
        anyNonZero = anyNonZero || peaks[i] > 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(ProcessorChannels, MonoInputIsHeardOnBothChannels)
{
    ZUKProcessor mono, stereo;
    ASSERT_TRUE(mono.setBusesLayout(makeLayout(juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_EQ(mono.getTotalNumInputChannels(), 1);
    mono.prepareToPlay(48000.0, 512);
    stereo.prepareToPlay(48000.0, 512);

    juce::MidiBuffer midi;
    for (int block = 0; block < 6; ++block)
    {
        // The mono buffer has two channels as well: input and output share it, and the output is
        // stereo. Channel 1 therefore arrives with content that isn't input.
        juce::AudioBuffer<float> m(2, 512), s(2, 512);
        for (int i = 0; i < 512; ++i)
        {
            const float x = testSample(block * 512 + i, 0);
            m.setSample(0, i, x);
            m.setSample(1, i, 0.9f); // whatever the host left in the output channel
            s.setSample(0, i, x);
            s.setSample(1, i, x);
        }
        mono.processBlock(m, midi);
        stereo.processBlock(s, midi);
        for (int i = 0; i < 512; ++i)
        {
            EXPECT_EQ(m.getSample(0, i), m.getSample(1, i));
            EXPECT_EQ(m.getSample(0, i), s.getSample(0, i));
        }
    }
    // The input meter must ignore the 0.9 in channel 1 too; it is far above the signal, which
    // stays below 0.5.
    EXPECT_EQ(mono.lastInputPeakDb.load(), stereo.lastInputPeakDb.load());
    for (size_t i = 0; i < DisplayFeed::historySize; ++i)
        ASSERT_EQ(mono.displayFeed.outputHistory[i].load(), stereo.displayFeed.outputHistory[i].load());
}

TEST(ProcessorChannels, FewerThanTwoChannelsAreLeftAlone)
{
    ZUKProcessor p;
    p.prepareToPlay(48000.0, 512);
    // A gain other than unity, so that a buffer that was processed after all would differ from its
    // copy.
    setPlain(p, "output", -6.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> one(1, 256);
    for (int i = 0; i < 256; ++i)
        one.setSample(0, i, testSample(i, 0));
    juce::AudioBuffer<float> copy(one);

    p.processBlock(one, midi);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(one.getSample(0, i), copy.getSample(0, i));
    EXPECT_EQ(p.displayFeed.historyWritePos.load(), 0);
    EXPECT_EQ(p.displayFeed.peakWritePos.load(), 0);
    // Still the value from before the first block, so the meter wasn't touched either.
    EXPECT_EQ(p.lastInputPeakDb.load(), -100.0f);

    juce::AudioBuffer<float> none(0, 256);
    p.processBlock(none, midi);
    EXPECT_EQ(p.displayFeed.historyWritePos.load(), 0);
}

TEST(ProcessorPublishing, InputPeakFollowsTheTrimmedInput)
{
    ZUKProcessor p;
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.lastInputPeakDb.load(), -100.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    // A single negative sample in the right channel: the meter has to take the magnitude and look
    // at both channels. 0.5 reads about -6.02 dB.
    buffer.setSample(1, 100, -0.5f);
    p.processBlock(buffer, midi);
    EXPECT_NEAR(p.lastInputPeakDb.load(), 20.0f * std::log10(0.5f), 1.0e-4f);

    buffer.clear();
    p.processBlock(buffer, midi);
    // The meter shows the latest block with no hold, and silence reads as a floor of -120 dB,
    // distinct from the -100 dB that stands before any block.
    EXPECT_NEAR(p.lastInputPeakDb.load(), -120.0f, 1.0e-3f);
}

TEST(ProcessorDenormals, FloatingPointModeIsRestored)
{
    ZUKProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 64);
    fill(buffer, 0);

    const unsigned int before = _mm_getcsr();
    // Bit 15 is flush-to-zero and bit 6 denormals-are-zero. Both are cleared first, so a processor
    // that switches them on and leaves them on is noticed.
    _mm_setcsr(before & ~0x8040u); // FTZ and DAZ off
    const unsigned int cleared = _mm_getcsr();
    p.processBlock(buffer, midi);
    // The whole control register is compared, sticky exception flags included, so it has to be put
    // back as it was and not just have two bits cleared.
    EXPECT_EQ(_mm_getcsr(), cleared);
    juce::AudioBuffer<float> one(1, 64);
    p.processBlock(one, midi); // the early return restores it too
    EXPECT_EQ(_mm_getcsr(), cleared);
    // Gives the thread its own mode back for the tests that run after this one.
    _mm_setcsr(before);
}

TEST(ProcessorState, ParametersSurviveSaveAndRestore)
{
    ZUKProcessor source;
    setPlain(source, "mode", 0.0f);
    setPlain(source, "k3", 0.35f);
    setPlain(source, "eq2f", 2500.0f);
    setPlain(source, "output", -4.5f);
    // A property of the state tree and not a parameter, to check that such extras travel with the
    // state too.
    source.parameters.state.setProperty("uiScale", 1.25, nullptr);
    juce::MemoryBlock blob;
    source.getStateInformation(blob);

    // JUCE's format puts an eight-byte header, magic and length, before the XML text and a zero
    // byte after it; more than nine bytes means there is text at all.
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(blob.getData());
    EXPECT_EQ(juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), 4), juce::String("VC2!"));

    ZUKProcessor restored;
    restored.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(restored.parameters.getRawParameterValue("mode")->load(), 0.0f);
    EXPECT_NEAR(restored.parameters.getRawParameterValue("k3")->load(), 0.35f, 1.0e-6f);
    EXPECT_NEAR(restored.parameters.getRawParameterValue("eq2f")->load(), 2500.0f, 0.01f);
    EXPECT_NEAR(restored.parameters.getRawParameterValue("output")->load(), -4.5f, 1.0e-5f);
    EXPECT_EQ(static_cast<double>(restored.parameters.state.getProperty("uiScale")), 1.25);
}

TEST(ProcessorState, ForeignOrBrokenStatesChangeNothing)
{
    ZUKProcessor p;
    setPlain(p, "k1", 0.25f);

    juce::MemoryBlock foreign;
    juce::XmlElement other("OTHER");
    other.setAttribute("k1", 0.9);
    // The header is genuine and the XML is valid; only the root tag is wrong, so the tag has to be
    // checked before anything is applied.
    juce::AudioProcessor::copyXmlToBinary(other, foreign);

    // A real state cut short inside the first PARAM element: the parser would
    // accept "<ZUK ...><PARAM" and reset every parameter.
    juce::MemoryBlock full;
    p.getStateInformation(full);
    // Skips the eight header bytes and leaves out the closing zero, nine bytes in all.
    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(full.getData()) + 8, static_cast<int>(full.getSize()) - 9);
    // Back from text to blob: 8 for the header, 6 for the length of "<PARAM". If the tag started
    // at character 40 of the text, the blob would be cut to 54 bytes.
    const auto cut = static_cast<size_t>(8 + text.indexOf("<PARAM") + 6);
    juce::MemoryBlock truncated(full.getData(), cut);
    // Changed after the save, so the value shows what happened: 0.25 would mean the cut state was
    // applied, 0.9 the foreign one.
    setPlain(p, "k1", 0.5f);

    // The third state declares a length of 2147483647 with five bytes behind it, so the declared
    // length must not be used without comparing it with the real size.
    const std::vector<juce::MemoryBlock> states = {
        foreign,
        juce::MemoryBlock("VC2!", 4),
        juce::MemoryBlock("VC2!\xff\xff\xff\x7f<ZUK", 13),
        truncated,
        juce::MemoryBlock("garbage that is not a state", 27),
        juce::MemoryBlock(),
    };
    for (const auto& s : states)
    {
        SCOPED_TRACE(s.toString().substring(0, 12));
        p.setStateInformation(s.getData(), static_cast<int>(s.getSize()));
        EXPECT_NEAR(p.parameters.getRawParameterValue("k1")->load(), 0.5f, 1.0e-6f);
    }
    p.setStateInformation(nullptr, 0);
    EXPECT_NEAR(p.parameters.getRawParameterValue("k1")->load(), 0.5f, 1.0e-6f);
}

TEST(SpinLockTest, TryLockIsOneAttempt)
{
    SpinLock lock;
    EXPECT_TRUE(lock.tryLock());
    EXPECT_TRUE(lock.isLocked());
    // The lock isn't recursive: a second attempt fails even on the thread that holds it, and
    // returns instead of waiting.
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_FALSE(lock.isLocked());
    // Free again after unlock(), so lock() returns at once; on a held lock this single thread
    // would wait forever.
    lock.lock();
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
}

TEST(SpinLockTest, LockWaitsForTheHolder)
{
    SpinLock lock;
    int shared = 0;
    constexpr int perThread = 20000;
    auto work = [&]
    {
        for (int i = 0; i < perThread; ++i)
        {
            lock.lock();
            // A plain int, guarded by nothing but the lock. If both threads got in together, or
            // one didn't see the other's last write, increments would be lost and the sum would
            // fall short of 40000.
            shared = shared + 1;
            lock.unlock();
        }
    };
    std::thread t1(work), t2(work);
    // Both threads must have ended before the total is read without the lock.
    t1.join();
    t2.join();
    EXPECT_EQ(shared, 2 * perThread);
    EXPECT_FALSE(lock.isLocked());
}
