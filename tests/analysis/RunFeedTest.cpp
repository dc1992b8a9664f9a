// processRun takes most samples in stretches, the statistics and the
// detector each with its state in registers. Whatever the run lengths, the
// analyser must stand exactly where feeding the same samples one by one
// leaves it: after every run, and in the saved summary.
#include "HitAnalyser.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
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

// Feeds the whole part to `single` sample by sample and to `runs` in runs
// cut as `cuts` says (repeated), comparing their states after every run;
// `afterRun` sees `runs` then. Returns the samples fed.
template <typename AfterRun>
size_t feedBoth(HitAnalyser& single, HitAnalyser& runs, const testsig::Stereo& part, const std::vector<int>& cuts,
                AfterRun afterRun)
{
    size_t at = 0;
    for (size_t c = 0; at < part.size(); ++c)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(cuts[c % cuts.size()]), part.size() - at));
        for (int k = 0; k < n; ++k)
            single.processSample(part.l[at + static_cast<size_t>(k)], part.r[at + static_cast<size_t>(k)]);
        runs.processRun(part.l.data() + at, part.r.data() + at, n);
        afterRun(runs);
        at += static_cast<size_t>(n);
        expectSameState(single, runs, at);
    }
    return at;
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

    const size_t at = feedBoth(*single, *runs, part, p.cuts, [](const HitAnalyser&) {});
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

// The plug-in runs with denormals flushed, under which the detector's
// envelopes decay to exact zeros in silence (after about 3.5 s: the slow
// one's release); processRun then steps over
// +0 pairs at once. Hits, silences longer than the detector's history, a
// stretch of -0 (sound to the analyser) and hits again must leave exactly
// the state single samples do.
class RunFeedSilence : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(RunFeedSilence, SkippedSilenceLeavesTheStateSingleSamplesDo)
{
    const auto p = GetParam();
    const unsigned int csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040u); // FTZ and DAZ, as the plug-in's blocks run

    const testsig::Stereo hits = testsig::drumPart(p.rate, 2.0);
    testsig::Stereo part;
    const auto append = [&part](const testsig::Stereo& s)
    {
        part.l.insert(part.l.end(), s.l.begin(), s.l.end());
        part.r.insert(part.r.end(), s.r.begin(), s.r.end());
    };
    testsig::Stereo negativeZeros(static_cast<size_t>(0.3 * p.rate));
    std::fill(negativeZeros.l.begin(), negativeZeros.l.end(), -0.0f);
    append(hits);
    append(testsig::Stereo(static_cast<size_t>(4.5 * p.rate)));
    append(hits);
    append(testsig::Stereo(static_cast<size_t>(0.9 * p.rate)));
    append(negativeZeros);
    append(testsig::Stereo(static_cast<size_t>(1.7 * p.rate)));
    append(hits);
    append(testsig::Stereo(static_cast<size_t>(4.0 * p.rate)));

    auto single = std::make_unique<HitAnalyser>();
    auto runs = std::make_unique<HitAnalyser>();
    for (auto* a : { single.get(), runs.get() })
    {
        a->prepare(p.rate);
        a->start(p.mode);
    }
    bool rested = false;
    feedBoth(*single, *runs, part, p.cuts, [&rested](const HitAnalyser& a) { rested |= a.getDetector().isResting(); });
    _mm_setcsr(csr);
    EXPECT_TRUE(rested);
    EXPECT_GE(single->getHitCount(), 10);

    // The history the detector holds, silence included, is the same too.
    const HitDetector& da = single->getDetector();
    const HitDetector& db = runs->getDetector();
    const HitCapture ca = da.getCapture(), cb = db.getCapture();
    const size_t history = static_cast<size_t>(da.getHistorySize()) * sizeof(float);
    EXPECT_EQ(std::memcmp(ca.left, cb.left, history), 0);
    EXPECT_EQ(std::memcmp(ca.right, cb.right, history), 0);
}

INSTANTIATE_TEST_SUITE_P(Cuts, RunFeedSilence,
                         ::testing::Values(RunCase { 48000.0, Mode::kick, { 32 } },
                                           RunCase { 44100.0, Mode::snare, { 256, 13, 441, 1 } },
                                           RunCase { 96000.0, Mode::drums, { 4096, 7, 960 } }));

INSTANTIATE_TEST_SUITE_P(Cuts, RunFeed,
                         ::testing::Values(RunCase { 48000.0, Mode::kick, { 32 } },
                                           RunCase { 48000.0, Mode::snare, { 1, 7, 64, 97, 480, 5 } },
                                           RunCase { 44100.0, Mode::drums, { 256, 13, 441 } },
                                           RunCase { 96000.0, Mode::kick, { 2048, 3, 960, 17 } },
                                           RunCase { 8000.0, Mode::snare, { 79, 80, 81, 1 } }));
} // namespace
