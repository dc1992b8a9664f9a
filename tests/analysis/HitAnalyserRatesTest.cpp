#include "HitAnalyser.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct RateCase
{
    double rate;
    Mode mode;
};

class EveryRateAndMode : public ::testing::TestWithParam<RateCase>
{
};

// Long hits (the capture outgrows the work buffer above ~218 kHz) analysed
// end to end; run under the address sanitizer this also proves that no
// buffer is overrun at any rate.
TEST_P(EveryRateAndMode, AnalysesLongHitsSafely)
{
    const auto p = GetParam();
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(p.rate);
    EXPECT_EQ(a->getSampleRate(), p.rate);
    a->start(p.mode);
    const auto x = testsig::arrange(p.rate, 1.3,
                                    { { 0.0, testsig::sweepKick(p.rate, 110.0, 50.0, 0.03, 0.4, 0.8, 0.1) },
                                      { 0.5, testsig::snareHit(p.rate, 200.0, 700.0, 0.05, 0.5, 9, 0.4) },
                                      { 1.27, testsig::toneBurst(p.rate, 60.0, 0.03, 0.8, 1.0) } });
    for (float v : x)
        a->processSample(v, v);
    a->finish(); // the last hit is still pending: at least 30 ms of it were gathered
    const AnalysisSummary s = a->makeSummary();
    EXPECT_EQ(s.hitCount, 3);
    EXPECT_EQ(s.mode, modeIndex(p.mode));
    EXPECT_EQ(s.sampleRate, (float) p.rate);
    EXPECT_TRUE(s.isWellFormed());
    if (p.mode == Mode::kick)
    {
        EXPECT_GE(s.pitchedFraction, 0.3f);
        EXPECT_GT(s.kickDecayMs, 0.0f);
    }
    if (p.mode == Mode::snare) // coarse at high rates: 8192 samples are 21 ms at 384 kHz
        EXPECT_GT(s.snareBodyHz, 60.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, EveryRateAndMode,
                         ::testing::Values(RateCase { 8000.0, Mode::kick }, RateCase { 8000.0, Mode::snare },
                                           RateCase { 22050.0, Mode::drums }, RateCase { 44100.0, Mode::snare },
                                           RateCase { 192000.0, Mode::kick }, RateCase { 352800.0, Mode::snare },
                                           RateCase { 384000.0, Mode::kick }, RateCase { 384000.0, Mode::snare },
                                           RateCase { 384000.0, Mode::drums }));

TEST(HitAnalyser, RatesOutsideTheSupportedRangeAreLimited)
{
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(1000.0);
    EXPECT_EQ(a->getSampleRate(), 8000.0);
    a->prepare(1.0e7);
    EXPECT_EQ(a->getSampleRate(), 384000.0);
    a->prepare(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(a->getSampleRate(), 48000.0);
    a->prepare(-44100.0);
    EXPECT_EQ(a->getSampleRate(), 8000.0);
}

// Samples that are not numbers count as silence and huge ones are limited,
// so the record stays finite and the detector keeps working.
TEST(HitAnalyser, NonFiniteAndHugeInputKeepTheRecordFinite)
{
    const double rate = 48000.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::kick);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto x = testsig::arrange(rate, 1.0,
                              { { 0.05, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.08) },
                                { 0.55, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.08) } });
    for (size_t k = 0; k < 200; ++k)
        x[k * 97 + 3] = (k % 3 == 0) ? nan : (k % 3 == 1 ? inf : -3.0e38f);
    for (size_t k = 0; k < x.size(); ++k)
        a->processSample(x[k], k % 5 == 0 ? nan : x[k]);
    a->finish();
    const AnalysisSummary s = a->makeSummary();
    EXPECT_TRUE(s.isWellFormed());
    EXPECT_GE(s.hitCount, 1);
    EXPECT_NEAR(s.peakDb, 120.0f, 0.01f); // limited to 1e6
}
} // namespace
