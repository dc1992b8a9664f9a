// What the learn strip says: the summary in a producer's words, and the
// run's state around it.

#include "LearnStrip.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
// Gives a summary that counts as learned for its mode; each case then sets just the figures its
// text needs.
AnalysisSummary summaryOf(Mode mode)
{
    AnalysisSummary s;
    s.mode = modeIndex(mode);
    s.valid = 1;
    return s;
}
} // namespace

TEST(LearnStrip, LearnedTextPerMode)
{
    auto kick = summaryOf(Mode::kick);
    kick.kickPitchHz = 55.04f;
    // The pitch is the same in both kick summaries. Only this fraction decides whether it is
    // shown: 0.9 gives the pitch, 0.1 gives "No pitch heard".
    kick.pitchedFraction = 0.9f;
    auto unpitched = kick;
    unpitched.pitchedFraction = 0.1f;
    auto snare = summaryOf(Mode::snare);
    snare.snareBodyHz = 190.2f;
    snare.snareRingHz = 562.4f;
    snare.ringFraction = 0.8f;
    auto dull = snare;
    dull.ringFraction = 0.2f;
    auto drums = summaryOf(Mode::drums);
    drums.hitCount = 28;
    drums.peakDb = -4.94f;
    drums.rmsDb = -17.31f;
    // Shares of the energy, stored in dB as the analysis writes them.
    const auto dB = [](float share) { return 10.0f * std::log10(share); };
    // The text folds five shares into three: lows 0.3 + 0.2 = 50 %, mids 0.3 = 30 %, highs 0.15 +
    // 0.05 = 20 %.
    drums.share30to90 = dB(0.3f);
    drums.share90to400 = dB(0.2f);
    drums.share400to2500 = dB(0.3f);
    drums.share2500to8000 = dB(0.15f);
    drums.share8kTo16k = dB(0.05f);

    const struct
    {
        Mode mode;
        AnalysisSummary summary;
        // A key above 0 wins over the summary's own pitch: 52.0 is shown although the summary
        // holds 55.04. G#1 is about 51.91 Hz, so 52.0 lies 3 cents above it.
        double keyHz;
        const char* text;
    } cases[] = {
        { Mode::kick, AnalysisSummary {}, 0.0, "Not learned yet" },
        { Mode::kick, snare, 0.0, "Not learned yet" }, // another mode's summary in the slot
        { Mode::kick, kick, 52.0, "Key G#1 +3 cents, 52.0 Hz" },
        { Mode::kick, kick, 0.0, "Pitch 55.0 Hz" }, // a session saved before keys were kept
        { Mode::kick, unpitched, 0.0, "No pitch heard" },
        { Mode::snare, snare, 0.0, "Body 190 Hz, ring 562 Hz" },
        { Mode::snare, dull, 0.0, "Body 190 Hz, no ring" },
        { Mode::drums, drums, 0.0, "28 hits, peak -4.9 dBFS, RMS -17.3 dBFS, lows 50% mids 30% highs 20%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LearnStrip::learnedText(c.mode, c.summary, c.keyHz), c.text);
}

// One status is changed step by step, so each check depends on the fields set before it.
TEST(LearnStrip, StatusLineFollowsTheRun)
{
    LearnStrip::Status s;
    s.learned = "Key G#1 +3 cents, 52.0 Hz";
    EXPECT_EQ(LearnStrip::statusLine(s), "Key G#1 +3 cents, 52.0 Hz");
    s.listening = true;
    s.progress = 0.404f;
    EXPECT_EQ(LearnStrip::statusLine(s), "Listening 40 %");
    s.relearning = true;
    EXPECT_EQ(LearnStrip::statusLine(s), "Learning again 40 %  (in use: Key G#1 +3 cents, 52.0 Hz)");
    // Relearning without listening is the wait for new hits, so no percentage is shown.
    s.listening = false;
    EXPECT_EQ(LearnStrip::statusLine(s), "Learns again on the next hits  (in use: Key G#1 +3 cents, 52.0 Hz)");
    s.relearning = false;
    s.listening = true;
    // At full progress the learned text returns in front, with a note that listening goes on.
    s.progress = 1.0f;
    EXPECT_EQ(LearnStrip::statusLine(s), "Key G#1 +3 cents, 52.0 Hz  (still listening)");
}
