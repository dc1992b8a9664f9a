// Analysis runs at their edges: a prepareToPlay right after a run ended or
// with a finish request pending, rates the analyser cannot follow, and the
// target rebuild when a run's progress first reaches 1.

#include "ProcessorTestSupport.h"
#include "KickPlayer.h"
#include "ProcessorProbe.h"
#include <gtest/gtest.h>
#include <cmath>

using processortest::setParameter;

namespace
{
const DrumEngine& engineOf(const ZUKProcessor& p) { return ProcessorProbe::engine(p); }
} // namespace

// A run that ended in the last block (here by a mode switch) while the
// message thread held the slots still owes its final summary: a prepare
// before the next block publishes it, and the first block after the prepare
// installs the targets it gives.
TEST(AnalysisRunEdges, PrepareDeliversTheSummaryOfARunThatJustEnded)
{
    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    KickPlayer player { p };
    player.play(1.2); // two hits: the progress stays below 1, so no target rebuild yet
    ASSERT_TRUE(p.analysisRunning.load());
    ASSERT_LT(p.analysisProgress.load(), 1.0f);

    setParameter(p, "mode", 1.0f);
    do
        player.block(); // up to the tick that decides to finish the run
    while (!player.ticked);
    auto& slots = ProcessorProbe::slotLock(p);
    ASSERT_TRUE(slots.tryLock());
    player.block(); // the run ends; its publication finds the slots busy
    const AnalysisSummary last = engineOf(p).analyser().makeSummary();
    slots.unlock();
    ASSERT_FALSE(engineOf(p).analyser().isAnalysing());
    ASSERT_EQ(last.valid, 1);
    ASSERT_GE(last.hitCount, 2);
    ASSERT_NE(last.peakDb, MatchTargets().kick.peakDb);

    p.prepareToPlay(48000.0, 480);
    EXPECT_EQ(p.getSummary(Mode::kick), last);
    player.block();
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, last.peakDb);
}

// A finish request still waiting when the host prepares again must not
// publish the reset analyser's empty record over the summary the prepare
// kept.
TEST(AnalysisRunEdges, FinishPendingAcrossPrepareKeepsTheSavedSummary)
{
    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    KickPlayer player { p };
    player.play(1.2);
    ASSERT_TRUE(p.analysisRunning.load());

    setParameter(p, "mode", 1.0f);
    do
        player.block(); // up to the tick that asks for the finish...
    while (!player.ticked);
    p.prepareToPlay(48000.0, 480); // ...but the host prepares before the next block
    const AnalysisSummary saved = p.getSummary(Mode::kick);
    ASSERT_EQ(saved.valid, 1);

    player.play(0.05);
    EXPECT_EQ(p.getSummary(Mode::kick), saved);
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, saved.peakDb);
}

// Above 384 kHz (and below 8 kHz) the analyser would read every time and
// frequency wrong: no run starts there, so no summary and no target comes
// from such a rate. At 384 kHz runs start as at any other rate.
TEST(AnalysisRunEdges, NoRunAtRatesTheAnalyserCannotFollow)
{
    struct Case
    {
        double rate;
        bool analyses;
    };
    for (const auto& c : { Case { 705600.0, false }, Case { 768000.0, false }, Case { 4000.0, false },
                           Case { 384000.0, true }, Case { 8000.0, true } })
    {
        SCOPED_TRACE(c.rate);
        ZUKProcessor p;
        setParameter(p, "mode", 0.0f);
        p.prepareToPlay(c.rate, static_cast<int>(c.rate / 100.0));
        KickPlayer player { p, c.rate };
        bool ran = false;
        while (player.position < static_cast<int64_t>(0.4 * c.rate))
        {
            player.block();
            ran = ran || p.analysisRunning.load();
        }
        EXPECT_EQ(ran, c.analyses);
        if (!c.analyses)
        {
            EXPECT_EQ(p.getSummary(Mode::kick).valid, 0);
            EXPECT_EQ(p.getActiveTargets().kick.peakDb, MatchTargets().kick.peakDb);
        }
    }
}

// The targets follow a run once when its progress first reaches 1 (five
// hits here), not with every later publication, and again when it ends.
TEST(AnalysisRunEdges, TargetsAreRebuiltWhenProgressFirstReachesOne)
{
    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    KickPlayer player { p };
    const MatchTargets defaults;
    while (p.analysisProgress.load() < 1.0f)
    {
        ASSERT_LT(player.blocks, 500);
        EXPECT_EQ(p.getActiveTargets().kick.peakDb, defaults.kick.peakDb) << player.blocks;
        player.block();
    }
    ASSERT_TRUE(p.analysisRunning.load());
    const AnalysisSummary atFull = p.getSummary(Mode::kick);
    ASSERT_EQ(atFull.valid, 1);
    ASSERT_EQ(atFull.hitCount, 5);

    while (!player.ticked)
        player.block(); // up to the next tick, which rebuilds from the run's summary
    const AnalysisSummary atTick = p.getSummary(Mode::kick);
    const MatchTargets rebuilt = p.getActiveTargets();
    EXPECT_EQ(rebuilt.kick.peakDb, atTick.peakDb);
    EXPECT_EQ(rebuilt.kick.pitchHz, juce::jlimit(30.0f, 120.0f, atTick.kickPitchHz));

    // Louder hits: the slot follows the run, the targets wait for its end.
    player.gain = 0.9f;
    player.play(2.0);
    ASSERT_TRUE(p.analysisRunning.load());
    const AnalysisSummary later = p.getSummary(Mode::kick);
    ASSERT_GT(later.peakDb, atFull.peakDb + 3.0f);
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, rebuilt.kick.peakDb);

    setParameter(p, "mode", 2.0f);
    player.play(0.3);
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, p.getSummary(Mode::kick).peakDb);
    EXPECT_GT(p.getActiveTargets().kick.peakDb, atFull.peakDb + 3.0f);
}
