// A hit is measured in steps spread over the samples after its capture, so
// that no audio callback carries a whole measurement; it counts once its
// last step is done, well before the next hit can be captured.
#include "HitAnalyser.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct RateCase
{
    double rate;
    Mode mode;
};

class SpreadMeasurement : public ::testing::TestWithParam<RateCase>
{
};

// A long kick cut by a snare 350 ms later: the kick's capture is the
// longest one there is (300 ms after the onset) and completes at the snare.
std::vector<float> kickThenSnare(double rate)
{
    return testsig::arrange(rate, 0.8,
                            { { 0.01, testsig::sweepKick(rate, 120.0, 50.0, 0.03, 0.45, 0.8, 0.15) },
                              { 0.36, testsig::snareHit(rate, 200.0, 700.0, 0.05, 0.5, 4) } });
}

// Feeds x until the first capture and then until that hit counts; returns
// the samples in between.
int samplesToMeasureFirstHit(HitAnalyser& a, const std::vector<float>& x)
{
    size_t k = 0;
    while (!a.isMeasuring() && k < x.size())
    {
        a.processSample(x[k], x[k]);
        ++k;
    }
    EXPECT_EQ(a.getHitCount(), 0); // captured, not yet measured
    int waited = 0;
    while (a.getHitCount() == 0 && k < x.size())
    {
        a.processSample(x[k], x[k]);
        ++k;
        ++waited;
    }
    EXPECT_EQ(a.getHitCount(), 1);
    EXPECT_FALSE(a.isMeasuring());
    return waited;
}

TEST_P(SpreadMeasurement, HitCountsWithin20MsOfItsCaptureNotInIt)
{
    const auto p = GetParam();
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(p.rate);
    a->start(p.mode);
    const int waited = samplesToMeasureFirstHit(*a, kickThenSnare(p.rate));
    EXPECT_EQ(a->getDetector().getCaptureLength(), a->getDetector().getCaptureMax() + a->getDetector().getPreRoll());
    EXPECT_LE(waited, (int) (p.rate * 0.02));
    EXPECT_GE(waited, 2 * a->getStepInterval()); // really spread out
}

// Digital silence after a short hit makes every bin of the ring search a
// local maximum; at 8 kHz that is 900 bins, yet the measurement stays short.
TEST(SpreadMeasurement, SilenceAfterAShortSnareStaysQuick)
{
    const double rate = 8000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::snare);
    const auto x = testsig::arrange(rate, 0.8,
                                    { { 0.01, testsig::toneBurst(rate, 200.0, 0.045, 0.8, 0.01) },
                                      { 0.36, testsig::snareHit(rate, 200.0, 700.0, 0.05, 0.5, 4) } });
    EXPECT_LE(samplesToMeasureFirstHit(*a, x), (int) (rate * 0.02));
}

INSTANTIATE_TEST_SUITE_P(Rates, SpreadMeasurement,
                         ::testing::Values(RateCase { 8000.0, Mode::kick }, RateCase { 8000.0, Mode::snare },
                                           RateCase { 44100.0, Mode::kick }, RateCase { 44100.0, Mode::snare },
                                           RateCase { 48000.0, Mode::drums }, RateCase { 96000.0, Mode::kick },
                                           RateCase { 96000.0, Mode::snare }, RateCase { 384000.0, Mode::kick },
                                           RateCase { 384000.0, Mode::snare }, RateCase { 384000.0, Mode::drums }));

// Ending a run while a measurement is owed: finish completes it at once;
// beginFinish lets it complete in its steps, ignoring any further input,
// and reports analysing until then. Both leave the same summary.
TEST(SpreadMeasurement, BeginFinishCompletesTheOwedMeasurementInAudioTime)
{
    const double rate = 48000.0;
    const auto x = kickThenSnare(rate);
    auto now = std::make_unique<HitAnalyser>();
    auto later = std::make_unique<HitAnalyser>();
    for (auto* a : { now.get(), later.get() })
    {
        a->prepare(rate);
        a->start(Mode::kick);
        for (size_t k = 0; !a->isMeasuring(); ++k)
            a->processSample(x[k], x[k]);
    }

    now->finish();
    EXPECT_FALSE(now->isAnalysing());
    EXPECT_EQ(now->getHitCount(), 1);

    later->beginFinish();
    const int64_t counter = later->getDetector().getCounter();
    const int64_t blocks = later->getActiveBlocks();
    int waited = 0;
    while (later->isAnalysing())
    {
        ASSERT_LT(waited, (int) rate);
        later->processSample(0.5f, -0.5f);
        ++waited;
    }
    EXPECT_LE(waited, (int) (rate * 0.02));
    EXPECT_EQ(later->getDetector().getCounter(), counter);
    EXPECT_EQ(later->getActiveBlocks(), blocks);
    EXPECT_EQ(later->makeSummary(), now->makeSummary());

    later->beginFinish(); // idle: nothing more
    later->finish();
    EXPECT_EQ(later->makeSummary(), now->makeSummary());
}

// Starting or preparing in the middle of a measurement drops it with the
// rest of the run.
TEST(SpreadMeasurement, StartAndPrepareDropAMeasurementInProgress)
{
    const double rate = 48000.0;
    const auto x = kickThenSnare(rate);
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    for (int round = 0; round < 2; ++round)
    {
        a->start(Mode::snare);
        for (size_t k = 0; !a->isMeasuring(); ++k)
            a->processSample(x[k], x[k]);
        if (round == 0)
        {
            a->start(Mode::snare);
            EXPECT_TRUE(a->isAnalysing());
        }
        else
        {
            a->prepare(rate);
            EXPECT_FALSE(a->isAnalysing());
        }
        EXPECT_FALSE(a->isMeasuring());
        EXPECT_EQ(a->getHitCount(), 0);
        for (int k = 0; k < (int) rate / 10; ++k)
            a->processSample(0.0f, 0.0f);
        EXPECT_EQ(a->getHitCount(), 0);
    }
}
} // namespace
