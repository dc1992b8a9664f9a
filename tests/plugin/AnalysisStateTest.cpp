/*
 * Plays synthetic audio through a ZUKProcessor to check when analysis runs start and end, and how
 * their summaries are saved in the plugin state, restored and turned into match targets. A Session
 * feeds fixed-size blocks and keeps its place in the signal from one call to the next. The state
 * tests take a real saved state, swap hand-made Analysis children into its XML and load the result
 * back. Order matters: a decision to start or finish a run falls on a tick and takes effect in a
 * later block, so the tests play on before they look at a result.
 */
#include "ProcessorProbe.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms: the runs' decisions come every ten blocks

void setPlain(ZUKProcessor& p, const char* id, float plain)
{
    // The setter that notifies the host takes a normalised 0 to 1 value, so the plain value goes
    // through the parameter's own range first.
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// Kick-like hits every 0.5 s at the given peak level.
float kickSample(int64_t i, float gain)
{
    // The modulo restarts the hit every 24000 samples, half a second at 48 kHz. The sine is zero
    // at t = 0 and the envelope has fallen to exp(-4), about 2 % of gain, when the next hit
    // begins, so hits join without a large step.
    const double t = static_cast<double>(i % 24000) / rate;
    // The pitch drops from 145 Hz at the onset towards 55 Hz, with most of the fall in the first
    // 100 ms.
    const double f = 55.0 + 90.0 * std::exp(-t * 30.0);
    return static_cast<float>(gain * std::exp(-t * 8.0) * std::sin(6.283185307 * f * t));
}

// Holds only a reference, so the processor must outlive it. Because position carries on over
// several run calls, hits stay 0.5 s apart even when a test changes parameters or prepares again
// in between.
struct Session
{
    ZUKProcessor& p;
    int64_t position = 0;
    int blocks = 0;
    juce::MidiBuffer midi;

    // Processes `seconds` of audio: kick hits, or a square wave peaking
    // exactly at gain.
    void run(double seconds, float gain, bool square = false)
    {
        juce::AudioBuffer<float> buffer(2, block);
        // Whole blocks only: 3.0 s gives 300 blocks, 0.01 s gives one, and a remainder shorter
        // than a block is dropped.
        const int count = static_cast<int>(seconds * rate / block);
        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                // The square wave has a period of 200 samples and every sample sits at plus or
                // minus gain, so each block's peak is exactly gain. That allows tests within a
                // decibel of the threshold, which a decaying kick would not.
                const float x = square ? ((position + i) % 200 < 100 ? gain : -gain) : kickSample(position + i, gain);
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            position += block;
            p.processBlock(buffer, midi);
            ++blocks;
        }
    }
};

// Goes through the binary blob a host would store, not the live tree, so the tests see what is
// really saved.
std::unique_ptr<juce::XmlElement> stateXml(ZUKProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

// A valid summary whose kick pitch and ring fraction lie inside the limits applied to targets. A
// test that wants a limit to act changes one field.
AnalysisSummary record(int mode)
{
    AnalysisSummary s;
    s.mode = mode;
    s.valid = 1;
    s.hitCount = 6;
    s.peakDb = -7.0f;
    s.rmsDb = -19.0f;
    s.kickPitchHz = 62.0f;
    s.snareBodyHz = 210.0f;
    s.snareRingHz = 600.0f;
    s.ringFraction = 0.8f;
    return s;
}

juce::String encoded(const AnalysisSummary& s)
{
    const auto bytes = s.toBytes();
    return juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding();
}

// A state of `p` with the given analysis children ("data" texts) added.
juce::MemoryBlock stateWith(ZUKProcessor& p, const std::vector<std::pair<int, juce::String>>& children)
{
    auto xml = stateXml(p);
    for (const auto& [mode, data] : children)
    {
        // Any child already saved for this slot goes first. When a slot's child is repeated only
        // the first is read, so an old one would hide the one added here.
        xml->deleteAllChildElementsWithTagName("Analysis" + juce::String(mode));
        auto* child = xml->createNewChildElement("Analysis" + juce::String(mode));
        child->setAttribute("version", 1);
        child->setAttribute("data", data);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

void load(ZUKProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}
} // namespace

TEST(AnalysisRuns, SilenceNeverStartsARunAndSignalDoes)
{
    ZUKProcessor p;
    setPlain(p, "mode", 0.0f);
    p.prepareToPlay(rate, block);
    Session s { p };
    s.run(1.0, 0.0f);
    EXPECT_FALSE(p.analysisRunning.load());
    // Just below the threshold: still nothing.
    s.run(0.5, std::pow(10.0f, -60.5f / 20.0f), true);
    EXPECT_FALSE(p.analysisRunning.load());

    // -59 dBFS peaks: a run within one timer tick plus one block.
    const float level = std::pow(10.0f, -59.0f / 20.0f);
    // Ten blocks are enough to reach a tick wherever the count stands, and the single block after
    // it is the one in which the run starts.
    s.run(0.1, level, true);
    s.run(0.01, level, true);
    EXPECT_TRUE(p.analysisRunning.load());
}

TEST(AnalysisRuns, KickRunIsSavedAndRestoredByteForByte)
{
    ZUKProcessor fresh;
    auto xml = stateXml(fresh);
    // A processor that has measured nothing writes no Analysis children at all, rather than empty
    // ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(xml->getChildByName("Analysis" + juce::String(i)), nullptr);

    ZUKProcessor p;
    setPlain(p, "mode", 0.0f);
    setPlain(p, "k2", 0.4f);
    p.parameters.state.setProperty("uiScale", 1.5, nullptr);
    p.parameters.state.setProperty("waveView", true, nullptr);
    p.prepareToPlay(rate, block);
    Session s { p };
    // Three seconds hold six hits, but the first begins before any tick could start a run, so the
    // check below asks for four as a floor.
    s.run(3.0, 0.5f);
    ASSERT_TRUE(p.analysisRunning.load());
    const auto kick = p.getSummary(Mode::kick);
    ASSERT_EQ(kick.valid, 1);
    EXPECT_EQ(kick.mode, 0);
    EXPECT_GE(kick.hitCount, 4);

    xml = stateXml(p);
    const auto* child = xml->getChildByName("Analysis0");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(xml->getChildByName("Analysis1"), nullptr);
    EXPECT_EQ(xml->getChildByName("Analysis2"), nullptr);
    EXPECT_EQ(child->getIntAttribute("version"), 1);
    const auto data = child->getStringAttribute("data");
    EXPECT_TRUE(data.startsWith("200."));
    // JUCE's text form is the byte count, a dot, then one character per 6 bits: 200 bytes are 1600
    // bits, which need 267 characters, and the 4 of "200." make 271.
    EXPECT_EQ(data.length(), 271);
    // Summaries are added to the saved XML only and stay out of the live parameter tree, both here
    // and after a restore.
    EXPECT_EQ(p.parameters.state.getChildWithName("Analysis0").isValid(), false);

    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    ZUKProcessor restored;
    load(restored, blob);
    EXPECT_EQ(restored.getSummary(Mode::kick), p.getSummary(Mode::kick));
    EXPECT_EQ(restored.getSummary(Mode::snare).valid, 0);
    EXPECT_NEAR(restored.parameters.getRawParameterValue("k2")->load(), 0.4f, 1e-6f);
    EXPECT_EQ(static_cast<double>(restored.parameters.state.getProperty("uiScale")), 1.5);
    EXPECT_TRUE(static_cast<bool>(restored.parameters.state.getProperty("waveView")));
    EXPECT_FALSE(restored.parameters.state.getChildWithName("Analysis0").isValid());

    // The restored Kick summary stops the automatic Kick analysis.
    restored.prepareToPlay(rate, block);
    Session r { restored };
    r.run(1.0, 0.5f);
    EXPECT_FALSE(restored.analysisRunning.load());
    EXPECT_NEAR(restored.getActiveTargets().kick.pitchHz, juce::jlimit(30.0f, 120.0f, kick.kickPitchHz), 1e-6f);
}

TEST(AnalysisRuns, ModeSwitchFinishesTheRunIntoTheOldSlot)
{
    ZUKProcessor p;
    setPlain(p, "mode", 0.0f);
    p.prepareToPlay(rate, block);
    Session s { p };
    s.run(2.0, 0.5f);
    ASSERT_TRUE(p.analysisRunning.load());

    setPlain(p, "mode", 1.0f);
    // Two ticks' worth of audio: time for a tick to notice the new mode and for the following
    // blocks to finish the run and publish it.
    s.run(0.2, 0.5f);
    EXPECT_EQ(p.getSummary(Mode::kick).valid, 1);
    EXPECT_EQ(p.getSummary(Mode::kick).mode, 0);
    // The new mode has no summary and the signal goes on: a Snare run.
    s.run(0.2, 0.5f);
    EXPECT_TRUE(p.analysisRunning.load());
}

TEST(AnalysisRuns, PrepareDuringARunKeepsWhatItMeasured)
{
    ZUKProcessor p;
    setPlain(p, "mode", 0.0f);
    p.prepareToPlay(rate, block);
    Session s { p };
    s.run(2.0, 0.5f);
    ASSERT_TRUE(p.analysisRunning.load());
    const int hitsBefore = p.getSummary(Mode::kick).hitCount;

    p.prepareToPlay(rate, block);
    // One silent block, so nothing heard after the prepare can account for the summary. It must
    // come from the interrupted run.
    s.run(0.01, 0.0f);
    const auto after = p.getSummary(Mode::kick);
    EXPECT_EQ(after.valid, 1); // not the empty record of a reset analyser
    // May exceed the earlier count, since hits measured after the last publication are included
    // too.
    EXPECT_GE(after.hitCount, hitsBefore);
    EXPECT_FALSE(p.analysisRunning.load());
    // The finished run's targets are rebuilt at the next tick and no new
    // run starts for a mode that has its summary.
    s.run(0.5, 0.5f);
    EXPECT_FALSE(p.analysisRunning.load());
    EXPECT_NE(p.getActiveTargets().kick.peakDb, MatchTargets().kick.peakDb);
}

TEST(AnalysisRuns, RestoreDuringARunWinsOverTheRun)
{
    ZUKProcessor p;
    setPlain(p, "mode", 0.0f);
    p.prepareToPlay(rate, block);
    Session s { p };
    s.run(1.5, 0.5f);
    ASSERT_TRUE(p.analysisRunning.load());

    auto restored = record(0);
    // A pitch well away from the played kick's settled 55 Hz, so a summary from the interrupted
    // run could not pass for the restored one.
    restored.kickPitchHz = 99.0f;
    load(p, stateWith(p, { { 0, encoded(restored) } }));
    s.run(1.0, 0.5f);
    EXPECT_FALSE(p.analysisRunning.load());
    EXPECT_EQ(p.getSummary(Mode::kick), restored);
}

TEST(SavedState, AnalysisChildrenAreCheckedOneByOne)
{
    ZUKProcessor p;
    const auto snare = record(1);
    load(p, stateWith(p, { { 1, encoded(snare) } }));
    ASSERT_EQ(p.getSummary(Mode::snare), snare);

    const auto bytes = record(1).toBytes();
    const auto short199 = juce::MemoryBlock(bytes.data(), 199).toBase64Encoding();
    auto wrongVersion = record(1);
    wrongVersion.version = 2;
    auto infinite = record(0);
    infinite.pitchAtHz[2] = std::numeric_limits<float>::infinity();
    auto badValid = record(2);
    badValid.valid = 2;
    const auto valid = encoded(record(1));

    // substring(4) cuts off "200.", so the two count cases pair a good payload with a false size.
    // The truncated case keeps 150 of 271 characters, and the alphabet case keeps the full length
    // but ends in a character JUCE's encoding does not use.
    const std::pair<const char*, juce::String> broken[] = {
        { "199 bytes", short199 },
        { "version 2", encoded(wrongVersion) },
        { "infinite field", encoded(infinite) },
        { "valid 2", encoded(badValid) },
        { "huge count", "4000000000." + valid.substring(4) },
        { "negative count", "-1." + valid.substring(4) },
        { "truncated", valid.substring(0, 150) },
        { "not the alphabet", valid.substring(0, 270) + "/" },
        { "empty", juce::String() },
    };
    for (const auto& [what, data] : broken)
    {
        SCOPED_TRACE(what);
        const auto kick = record(0);
        auto drums = record(2);
        drums.peakDb = -3.5f;
        // The broken child sits in the Snare slot, valid ones around it.
        ZUKProcessor q;
        load(q, stateWith(q, { { 1, encoded(snare) } }));
        // stateWith removes the good Snare child before adding the broken one, so this blob holds
        // no usable Snare data. The summary found afterwards is the one from the first load: a
        // rejected child leaves its slot as it was and does not stop its neighbours from loading.
        load(q, stateWith(q, { { 0, encoded(kick) }, { 1, data }, { 2, encoded(drums) } }));
        EXPECT_EQ(q.getSummary(Mode::snare), snare);
        EXPECT_EQ(q.getSummary(Mode::kick), kick);
        EXPECT_EQ(q.getSummary(Mode::drums), drums);
    }
}

// A summary counts only in the slot of the mode that measured it: in another
// slot it would mark that mode as learned, and its run would never start.
// Of repeated children of one slot the first is read and the others dropped,
// so a save writes that one alone.
TEST(SavedState, SummariesLandOnlyInTheirOwnSlotAndOnlyOnce)
{
    ZUKProcessor p;
    load(p, stateWith(p, { { 1, encoded(record(0)) }, { 2, encoded(record(1)) } }));
    EXPECT_EQ(p.getSummary(Mode::snare).valid, 0);
    EXPECT_EQ(p.getSummary(Mode::drums).valid, 0);
    // The Kick record is not moved to the slot that matches its mode either; it is simply dropped.
    EXPECT_EQ(p.getSummary(Mode::kick).valid, 0);

    // The snare slot is still free to learn: a run starts on snare input.
    setPlain(p, "mode", 1.0f);
    p.prepareToPlay(rate, block);
    Session s { p };
    s.run(0.5, 0.5f);
    EXPECT_TRUE(p.analysisRunning.load());

    auto a = record(0), b = record(0), c = record(0);
    a.kickPitchHz = 51.0f;
    b.kickPitchHz = 52.0f;
    c.kickPitchHz = 53.0f;
    // The children are appended directly because stateWith would delete each previous one. The
    // three pitches tell which child was read.
    auto xml = stateXml(p);
    for (const auto* summary : { &a, &b, &c })
    {
        auto* child = xml->createNewChildElement("Analysis0");
        child->setAttribute("version", 1);
        child->setAttribute("data", encoded(*summary));
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    ZUKProcessor q;
    load(q, blob);
    EXPECT_EQ(q.getSummary(Mode::kick), a);
    const auto saved = stateXml(q);
    int kickChildren = 0;
    for (auto* child : saved->getChildWithTagNameIterator("Analysis0"))
    {
        ++kickChildren;
        EXPECT_EQ(child->getStringAttribute("data"), encoded(a));
    }
    EXPECT_EQ(kickChildren, 1);
}

TEST(SavedState, ForeignRootIsIgnoredEntirely)
{
    ZUKProcessor p;
    setPlain(p, "k1", 0.3f);
    juce::XmlElement other("OTHER");
    other.createNewChildElement("Analysis0")->setAttribute("data", encoded(record(0)));
    // The blob itself is well-formed, so only the root's tag can cause the refusal. Neither the
    // summary nor the parameter may change.
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(other, blob);
    load(p, blob);
    EXPECT_EQ(p.getSummary(Mode::kick).valid, 0);
    EXPECT_NEAR(p.parameters.getRawParameterValue("k1")->load(), 0.3f, 1e-6f);
}

TEST(MatchTargets, ClampsAndIgnores)
{
    struct Case
    {
        const char* what;
        int slot;
        AnalysisSummary summary;
        float MatchTargets::*dummy;
    };
    const auto kickWith = [](float pitch)
    {
        auto s = record(0);
        s.kickPitchHz = pitch;
        return s;
    };
    // Measured pitch and expected target. 150 is limited to 120 and 25 is raised to 30, but 20
    // gives 55 rather than 30: a pitch that low is ignored, not clamped.
    const std::pair<float, float> pitches[] = {
        { 150.0f, 120.0f }, { 25.0f, 30.0f }, { 20.0f, 55.0f }, { 70.0f, 70.0f }
    };
    for (const auto& [measured, target] : pitches)
    {
        ZUKProcessor p;
        load(p, stateWith(p, { { 0, encoded(kickWith(measured)) } }));
        const auto targets = ProcessorProbe::targetsAfterABlock(p);
        EXPECT_EQ(targets.kick.pitchHz, target) << measured;
        EXPECT_EQ(targets.kick.peakDb, -7.0f);
    }

    auto weakRing = record(1);
    // Just under one half, the ring is not used: its target becomes 0 although the record holds
    // 600 Hz, while the body pitch still gets through.
    weakRing.ringFraction = 0.49f;
    ZUKProcessor snare;
    load(snare, stateWith(snare, { { 1, encoded(weakRing) } }));
    const auto snareTargets = ProcessorProbe::targetsAfterABlock(snare);
    EXPECT_EQ(snareTargets.snare.ringHz, 0.0f);
    EXPECT_EQ(snareTargets.snare.bodyHz, 210.0f);

    // A Kick record in the Drums slot leaves the Drums targets alone.
    ZUKProcessor drums;
    load(drums, stateWith(drums, { { 2, encoded(record(0)) } }));
    const auto drumsTargets = ProcessorProbe::targetsAfterABlock(drums);
    // These differ from the record's -7 and -19 dB, so a leaked Kick record would show.
    EXPECT_EQ(drumsTargets.drums.peakDb, -12.0f);
    EXPECT_EQ(drumsTargets.drums.rmsDb, -24.0f);
}

TEST(AnalysisRuns, StateCallsFromAnotherThreadWhileProcessing)
{
    ZUKProcessor p;
    setPlain(p, "mode", 0.0f);
    p.prepareToPlay(rate, block);
    juce::MemoryBlock saved;
    {
        ZUKProcessor other;
        // Kick mode here as well, so loading this state never switches the mode the audio thread
        // is playing in.
        setPlain(other, "mode", 0.0f);
        load(other, stateWith(other, { { 1, encoded(record(1)) } }));
        other.getStateInformation(saved);
    }

    std::atomic<bool> done { false };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            for (int64_t b = 0; b < 400; ++b)
            {
                for (int i = 0; i < block; ++i)
                {
                    const float x = kickSample(b * block + i, 0.5f);
                    buffer.setSample(0, i, x);
                    buffer.setSample(1, i, x);
                }
                p.processBlock(buffer, midi);
            }
            done = true;
        });

    // The message thread's work: reading the targets, saves and restores.
    int saves = 0;
    // Saves and restores overlap with processing until the 400 blocks are done. Each blob must
    // parse as complete XML, and every seventh pass also loads the prepared state.
    while (!done)
    {
        EXPECT_TRUE(std::isfinite(p.getActiveTargets().kick.pitchHz));
        juce::MemoryBlock blob;
        p.getStateInformation(blob);
        EXPECT_TRUE(juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()))
                    != nullptr);
        if (++saves % 7 == 0)
            load(p, saved);
    }
    // Joined before the final checks, so no block is running while they read the processor.
    audio.join();

    EXPECT_GT(saves, 0);
    // The audio plays in Kick mode, so this record can only have come from a load made during
    // processing, and later runs must have left it untouched.
    EXPECT_EQ(p.getSummary(Mode::snare), record(1));
    EXPECT_NEAR(p.parameters.getRawParameterValue("mode")->load(), 0.0f, 1e-6f);
}
