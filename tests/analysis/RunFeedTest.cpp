// processRun takes most samples in stretches, the statistics and the
// detector each with its state in registers. Whatever the run lengths, the
// analyser must stand exactly where feeding the same samples one by one
// leaves it: after every run, and in the saved summary.
#include "HitAnalyser.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct RunCase
{
    double rate;
    Mode mode;
    std::vector<int> cuts; // run lengths, repeated
};

class RunFeed : public ::testing::TestWithParam<RunCase>
{
};

void expectSameState(const HitAnalyser& a, const HitAnalyser& b, size_t at)
{
    ASSERT_EQ(a.isAnalysing(), b.isAnalysing()) << "at sample " << at;
    ASSERT_EQ(a.isMeasuring(), b.isMeasuring()) << "at sample " << at;
    ASSERT_EQ(a.getHitCount(), b.getHitCount()) << "at sample " << at;
    ASSERT_EQ(a.getActiveBlocks(), b.getActiveBlocks()) << "at sample " << at;
    ASSERT_EQ(a.getDetector().getCounter(), b.getDetector().getCounter()) << "at sample " << at;
    ASSERT_EQ(a.getDetector().getPendingOnset(), b.getDetector().getPendingOnset()) << "at sample " << at;
    const HitDetector& da = a.getDetector();
    const HitDetector& db = b.getDetector();
    const float envelopes[2][2] = { { da.getFastEnvelope(), da.getSlowEnvelope() },
                                    { db.getFastEnvelope(), db.getSlowEnvelope() } };
    ASSERT_EQ(std::memcmp(envelopes[0], envelopes[1], sizeof envelopes[0]), 0) << "at sample " << at;
    ASSERT_EQ(da.isArmed(), db.isArmed()) << "at sample " << at;
    const auto sa = a.makeSummary().toBytes();
    const auto sb = b.makeSummary().toBytes();
    ASSERT_EQ(sa, sb) << "at sample " << at;
}

TEST_P(RunFeed, RunsLeaveTheStateThatSingleSamplesDo)
{
    const auto p = GetParam();
    testsig::Stereo part = testsig::drumPart(p.rate, 4.2);
    // Samples the analyser must clean up on the way: not a number, infinite,
    // and far beyond its limit, in one channel or both.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t k = 1000; k + 2 < part.size(); k += 7919)
    {
        part.l[k] = nan;
        part.r[k + 1] = -inf;
        part.l[k + 2] = part.r[k + 2] = 3.0e7f;
    }

    auto single = std::make_unique<HitAnalyser>();
    auto runs = std::make_unique<HitAnalyser>();
    for (auto* a : { single.get(), runs.get() })
    {
        a->prepare(p.rate);
        a->start(p.mode);
    }

    size_t at = 0;
    for (size_t c = 0; at < part.size(); ++c)
    {
        const int n =
            static_cast<int>(std::min<size_t>(static_cast<size_t>(p.cuts[c % p.cuts.size()]), part.size() - at));
        for (int k = 0; k < n; ++k)
            single->processSample(part.l[at + static_cast<size_t>(k)], part.r[at + static_cast<size_t>(k)]);
        runs->processRun(part.l.data() + at, part.r.data() + at, n);
        at += static_cast<size_t>(n);
        expectSameState(*single, *runs, at);
    }
    EXPECT_GE(single->getHitCount(), 10);

    // The run's input ends with measurements still owed: they go on in
    // steps over the following samples, whose values are ignored.
    for (auto* a : { single.get(), runs.get() })
        a->beginFinish();
    for (int c = 0; c < 100 && single->isAnalysing(); ++c)
    {
        const int n = p.cuts[static_cast<size_t>(c) % p.cuts.size()];
        for (int k = 0; k < n; ++k)
            single->processSample(part.l[static_cast<size_t>(k)], part.r[static_cast<size_t>(k)]);
        runs->processRun(part.l.data(), part.r.data(), n);
        expectSameState(*single, *runs, at);
    }
    EXPECT_FALSE(runs->isAnalysing());
}

INSTANTIATE_TEST_SUITE_P(Cuts, RunFeed,
                         ::testing::Values(RunCase { 48000.0, Mode::kick, { 32 } },
                                           RunCase { 48000.0, Mode::snare, { 1, 7, 64, 97, 480, 5 } },
                                           RunCase { 44100.0, Mode::drums, { 256, 13, 441 } },
                                           RunCase { 96000.0, Mode::kick, { 2048, 3, 960, 17 } },
                                           RunCase { 8000.0, Mode::snare, { 79, 80, 81, 1 } }));
} // namespace
