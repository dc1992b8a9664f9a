/*
 * Checks when HitDetector reports a hit, how much signal each capture holds, and how HitAnalyser
 * turns captures and active time into a run. The detector tests feed synthetic clicks and read the
 * capture's length and onset offset as soon as processSample returns true. The analyser tests
 * follow the run through its calls: prepare sets the rate and leaves the analyser idle, start
 * opens a run with empty statistics, and finish or 120 s of sound ends it. A hit stays pending
 * from its trigger until its capture completes, and several tests stop inside that window.
 */
#include "HitAnalyser.h"
#include "HitDetector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
std::vector<float> click(double rate)
{
    // A short 1 kHz burst: loud at once, gone after a few milliseconds.
    return testsig::toneBurst(rate, 1000.0, 0.015, 0.8, 0.003);
}

// Filled on the very sample that completes a capture, before more input is fed, so each entry
// describes its own capture.
struct CaptureInfo
{
    int64_t at; // detector counter when the capture completed
    int length;
    int onsetOffset;
};

std::vector<CaptureInfo> runDetector(HitDetector& d, const std::vector<float>& x)
{
    std::vector<CaptureInfo> captures;
    for (float v : x)
        if (d.processSample(v, v))
            captures.push_back({ d.getCounter(), d.getCaptureLength(), d.getOnsetOffset() });
    return captures;
}

void feed(HitAnalyser& a, const std::vector<float>& x)
{
    for (float v : x)
        a.processSample(v, v);
}

// After the attack the envelopes settle close together, which re-arms the detector, but a steady
// tone never gives it a new rise to trigger on.
TEST(HitDetector, SteadyToneTriggersOnce)
{
    const double rate = 48000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::drums);
    feed(*a, testsig::arrange(rate, 3.0, { { 0.1, testsig::toneBurst(rate, 1000.0, 2.9, 0.5, 1e9) } }));
    EXPECT_EQ(a->getHitCount(), 1);
    EXPECT_NEAR(a->activeSeconds(), 2.9f, 0.011f);
    // With a single hit, progress follows the active time: about 2.9 s out of 10 gives 0.29.
    EXPECT_FLOAT_EQ(a->progress(), a->activeSeconds() / 10.0f);
    a->finish();
    EXPECT_EQ(a->getHitCount(), 1);
}

struct SpacingCase
{
    double spacing;
    int captures;
};

class HitSpacing : public ::testing::TestWithParam<SpacingCase>
{
};

// At 48 kHz, 30 ms is 1440 samples and too close for a second trigger, so both clicks share one
// capture. At 50 ms, 2400 samples, the second click cuts the first capture short and gets a full
// one itself.
TEST_P(HitSpacing, CloseHitsMergeIntoOneCapture)
{
    const double rate = 48000.0;
    HitDetector d;
    d.prepare(rate);
    const auto x = testsig::arrange(rate, 1.0, { { 0.1, click(rate) }, { 0.1 + GetParam().spacing, click(rate) } });
    const auto captures = runDetector(d, x);
    ASSERT_EQ((int) captures.size(), GetParam().captures);
    EXPECT_EQ(captures.back().length, d.getCaptureMax() + d.getPreRoll());
    if (captures.size() == 2)
    {
        // The first ends 6 ms before the second onset: about 44 ms remain after its own onset.
        const int analysed = captures[0].length - captures[0].onsetOffset;
        // 44 ms is 2112 samples; the margin of 2 allows for the exact sample on which each trigger
        // falls.
        EXPECT_NEAR(analysed, (int) (rate * 0.044), 2);
        EXPECT_EQ(captures[0].onsetOffset, d.getPreRoll());
    }
}

INSTANTIATE_TEST_SUITE_P(Spacings, HitSpacing, ::testing::Values(SpacingCase { 0.030, 1 }, SpacingCase { 0.050, 2 }));

// No signal exists before the first sample, so the onset sits at offset 0 and the capture is
// shorter by exactly the pre-roll.
TEST(HitDetector, HitAtTheStartGetsAShorterPreRoll)
{
    const double rate = 48000.0;
    HitDetector d;
    d.prepare(rate);
    const auto captures = runDetector(d, testsig::arrange(rate, 0.5, { { 0.0, click(rate) } }));
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].onsetOffset, 0);
    EXPECT_EQ(captures[0].length, d.getCaptureMax());
}

// Coming after silence, the quiet click still rises steeply relative to what preceded it. A steep
// rise must not be enough without a minimum level.
TEST(HitDetector, SilenceAndQuietSoundNeverTrigger)
{
    const double rate = 48000.0;
    HitDetector d;
    d.prepare(rate);
    std::vector<float> x(testsig::samples(rate, 0.5), 0.0f);
    auto quiet = click(rate);
    for (auto& v : quiet)
        v *= 0.002f; // peaks near -54 dBFS
    x.insert(x.end(), quiet.begin(), quiet.end());
    x.resize(x.size() + (size_t) testsig::samples(rate, 0.5), 0.0f);
    EXPECT_TRUE(runDetector(d, x).empty());
    EXPECT_EQ(d.getPendingOnset(), -1);
}

// Less than 2 s of sound would give a progress below 0.2, so it is the fifth hit that completes
// it. The last onset is at 1.45 s, which leaves 0.55 s for its capture to complete without finish.
TEST(HitAnalyser, FiveHitsMakeProgressOneBeforeTenSeconds)
{
    const double rate = 48000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::kick);
    std::vector<std::pair<double, std::vector<float>>> hits;
    for (int i = 0; i < 5; ++i)
        hits.push_back({ 0.05 + 0.35 * i, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.05) });
    const auto x = testsig::arrange(rate, 2.0, hits);
    feed(*a, x);
    EXPECT_EQ(a->getHitCount(), 5);
    EXPECT_LT(a->activeSeconds(), 2.0f);
    EXPECT_EQ(a->progress(), 1.0f);
    EXPECT_TRUE(a->isAnalysing()); // the run goes on after progress 1
}

// 60 s of tone, 30 s of silence and 59 s of tone make 119 s of active time, not 149. The limit
// therefore falls within the next second of tone.
TEST(HitAnalyser, RunEndsAfter120SecondsOfSoundNotCountingSilence)
{
    const double rate = 8000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::drums);
    const auto tone = testsig::toneBurst(rate, 440.0, 1.0, 0.5, 1e9);
    const std::vector<float> silence(tone.size(), 0.0f);
    for (int s = 0; s < 60; ++s)
        feed(*a, tone);
    for (int s = 0; s < 30; ++s)
        feed(*a, silence);
    for (int s = 0; s < 59; ++s)
        feed(*a, tone);
    ASSERT_TRUE(a->isAnalysing());
    EXPECT_FLOAT_EQ(a->activeSeconds(), 119.0f);

    // The last second: the run ends on its final sample.
    for (size_t k = 0; k + 1 < tone.size(); ++k)
        a->processSample(tone[k], tone[k]);
    EXPECT_TRUE(a->isAnalysing());
    a->processSample(tone.back(), tone.back());
    EXPECT_FALSE(a->isAnalysing());
    EXPECT_EQ(a->activeSeconds(), 120.0f);

    feed(*a, tone); // ignored once idle
    EXPECT_EQ(a->activeSeconds(), 120.0f);
}

class FinishWithPendingHit : public ::testing::TestWithParam<int>
{
};

// The limit is inclusive. At 48 kHz, 30 ms is 1440 samples: with parameter -1 the run stops at
// 1439 and the hit is dropped, with 0 it stops at 1440 and the hit counts.
TEST_P(FinishWithPendingHit, AnalysesItOnlyAfter30Ms)
{
    const double rate = 48000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::drums);
    const auto x = testsig::arrange(rate, 1.0, { { 0.1, testsig::toneBurst(rate, 1000.0, 0.8, 0.8, 1e9) } });
    size_t k = 0;
    // Runs up to the trigger first, because the samples gathered are counted from the pending
    // onset, which is -1 until then.
    while (a->getDetector().getPendingOnset() < 0)
    {
        ASSERT_LT(k, x.size());
        a->processSample(x[k], x[k]);
        ++k;
    }
    const int64_t wanted = (int64_t) (rate * 0.03) + GetParam();
    while (a->getDetector().getCounter() - a->getDetector().getPendingOnset() < wanted)
    {
        a->processSample(x[k], x[k]);
        ++k;
    }
    a->finish();
    EXPECT_FALSE(a->isAnalysing());
    EXPECT_EQ(a->getHitCount(), GetParam() >= 0 ? 1 : 0);
    // The pending onset is cleared in both cases, whether the hit was analysed or dropped.
    EXPECT_EQ(a->getDetector().getPendingOnset(), -1);
    a->finish(); // idle: nothing more
    EXPECT_EQ(a->getHitCount(), GetParam() >= 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Gathered, FinishWithPendingHit, ::testing::Values(-1, 0));

// The click is about 150 ms old when prepare is called, well past the 30 ms at which finish would
// have counted it. The hit count of 0 thus shows that prepare discards it.
TEST(HitAnalyser, PrepareEndsARunWithoutAnalysingThePendingHit)
{
    const double rate = 48000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::snare);
    feed(*a, testsig::arrange(rate, 0.2, { { 0.05, click(rate) } }));
    ASSERT_GE(a->getDetector().getPendingOnset(), 0);
    a->prepare(rate);
    EXPECT_FALSE(a->isAnalysing());
    EXPECT_EQ(a->getHitCount(), 0);
    EXPECT_EQ(a->getActiveBlocks(), 0);
    EXPECT_EQ(a->getDetector().getPendingOnset(), -1);
}

// Start may be called in the middle of a run and wipes hits, active blocks and rings. Mode values
// outside the range go to the nearest end: 7 becomes drums and -3 becomes kick.
TEST(HitAnalyser, StartBeginsFromEmptyStatistics)
{
    const double rate = 48000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::kick);
    feed(*a, testsig::arrange(rate, 0.6, { { 0.05, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.05) } }));
    ASSERT_EQ(a->getHitCount(), 1);
    a->start(static_cast<Mode>(7)); // counts as Drums
    EXPECT_EQ(a->getMode(), Mode::drums);
    EXPECT_EQ(a->getHitCount(), 0);
    EXPECT_EQ(a->getActiveBlocks(), 0);
    EXPECT_EQ(a->getRing(HitAnalyser::kickPitch).pushCount(), 0);
    EXPECT_EQ(a->makeSummary(),
              []
              {
                  AnalysisSummary s;
                  s.mode = 2;
                  return s;
              }());
    a->start(static_cast<Mode>(-3));
    EXPECT_EQ(a->getMode(), Mode::kick);
}

TEST(HitAnalyser, IdleAnalyserIgnoresInput)
{
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(48000.0);
    feed(*a, testsig::arrange(48000.0, 0.5, { { 0.05, click(48000.0) } }));
    EXPECT_EQ(a->getActiveBlocks(), 0);
    // The counter still at 0 shows that input is dropped before it reaches the detector, so the
    // next run does not inherit its envelopes.
    EXPECT_EQ(a->getDetector().getCounter(), 0);
}
} // namespace
