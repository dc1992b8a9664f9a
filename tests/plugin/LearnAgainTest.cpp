// Learn again: the mode's run starts afresh on the next audio, while the
// summary in use stays in use (targets, saved state) until the new run
// reaches full progress; a new run cut short gives way to it.

#include "ProcessorTestSupport.h"
#include "KickPlayer.h"
#include "ProcessorProbe.h"
#include <gtest/gtest.h>

using processortest::setParameter;

namespace
{
// Learns the kick at gain 0.5, asks to learn again and lets the old run end
// in silence. Returns the summary in use from then on.
AnalysisSummary learnThenAskAgain(ZUKProcessor& p, KickPlayer& player)
{
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    player.play(3.0); // six hits: full progress, the targets follow
    p.learnAgain(Mode::kick);
    EXPECT_TRUE(p.isRelearning(Mode::kick));
    player.gain = 0.0f;
    player.play(0.3); // the old run ends at the next tick; silence starts nothing new
    const AnalysisSummary inUse = p.getSummary(Mode::kick);
    EXPECT_EQ(inUse.valid, 1);
    EXPECT_GE(inUse.hitCount, 5);
    EXPECT_FALSE(p.analysisRunning.load());
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, inUse.peakDb);
    return inUse;
}
} // namespace

TEST(LearnAgain, PreviousSummaryStaysInUseUntilTheNewRunIsFull)
{
    ZUKProcessor p;
    KickPlayer player { p };
    const AnalysisSummary previous = learnThenAskAgain(p, player);

    player.gain = 0.25f; // the same kick 6 dB down
    player.play(1.2);    // two hits: a new run, short of full progress
    ASSERT_TRUE(p.analysisRunning.load());
    EXPECT_EQ(p.analysisMode.load(), Mode::kick);
    EXPECT_LT(p.analysisProgress.load(), 1.0f);
    EXPECT_EQ(p.getSummary(Mode::kick), previous);
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, previous.peakDb);

    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    ZUKProcessor reloaded;
    reloaded.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(reloaded.getSummary(Mode::kick), previous) << "a session saved mid-run keeps the summary in use";

    player.play(2.5); // full progress: the new summary takes over
    const AnalysisSummary fresh = p.getSummary(Mode::kick);
    EXPECT_FALSE(p.isRelearning(Mode::kick));
    EXPECT_NEAR(fresh.peakDb, previous.peakDb - 6.02f, 0.1f);
    EXPECT_NEAR(p.getActiveTargets().kick.peakDb, fresh.peakDb, 0.05f);
}

// A new run cut short (by a mode change or a prepare) is dropped: the
// previous summary stays, and the run starts again when the mode hears audio.
TEST(LearnAgain, NewRunCutShortGivesWayToThePreviousSummary)
{
    for (const bool byPrepare : { false, true })
    {
        SCOPED_TRACE(byPrepare ? "cut by a prepare" : "cut by a mode change");
        ZUKProcessor p;
        KickPlayer player { p };
        const AnalysisSummary previous = learnThenAskAgain(p, player);

        player.gain = 0.25f;
        player.play(1.2);
        ASSERT_TRUE(p.analysisRunning.load());
        if (byPrepare)
        {
            p.prepareToPlay(48000.0, 480);
            player.position = 0;
            player.gain = 0.0f;
            player.play(0.3);
        }
        else
        {
            setParameter(p, "mode", 1.0f);
            player.gain = 0.0f;
            player.play(0.3);
            setParameter(p, "mode", 0.0f);
        }
        EXPECT_FALSE(p.analysisRunning.load());
        EXPECT_EQ(p.getSummary(Mode::kick), previous);
        EXPECT_EQ(p.getActiveTargets().kick.peakDb, previous.peakDb);
        EXPECT_TRUE(p.isRelearning(Mode::kick));

        player.gain = 0.25f;
        player.play(3.0);
        EXPECT_FALSE(p.isRelearning(Mode::kick));
        EXPECT_NEAR(p.getSummary(Mode::kick).peakDb, previous.peakDb - 6.02f, 0.1f);
    }
}

// Asking before anything was learned is a first run like any other.
TEST(LearnAgain, BeforeAnythingWasLearnedIsAFirstRun)
{
    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    p.learnAgain(Mode::kick);
    KickPlayer player { p };
    player.play(3.0);
    EXPECT_FALSE(p.isRelearning(Mode::kick));
    EXPECT_EQ(p.getSummary(Mode::kick).valid, 1);
    EXPECT_EQ(p.getActiveTargets().kick.peakDb, p.getSummary(Mode::kick).peakDb);
}
