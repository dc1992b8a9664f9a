// The summaries of a long stereo drum part, fixed bit for bit per mode and
// rate. The fingerprints were recorded from the analyser that measured each
// hit at once inside the sample that completed its capture; however the
// measuring is scheduled, a saved summary must not move by one bit.
#include "HitAnalyser.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
constexpr double partSeconds = 8.2;

// FNV-1a over the stored record.
uint64_t fingerprint(const AnalysisSummary& s)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : s.toBytes())
    {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016" PRIx64, v);
    return text;
}

struct ReferenceCase
{
    double rate;
    Mode mode;
    int hits;
    uint64_t fingerprint;
};

class SummaryReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(SummaryReference, WholePartThenFinish)
{
    const auto p = GetParam();
    const auto part = testsig::drumPart(p.rate, partSeconds);
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(p.rate);
    a->start(p.mode);
    for (size_t k = 0; k < part.l.size(); ++k)
        a->processSample(part.l[k], part.r[k]);
    a->finish(); // the last kick is pending, 80 ms of it gathered
    const AnalysisSummary s = a->makeSummary();
    EXPECT_EQ(s.hitCount, p.hits);
    EXPECT_EQ(hex(fingerprint(s)), hex(p.fingerprint)) << "rate " << p.rate << " mode " << modeIndex(p.mode);
}

// The run ended as the audio thread ends it: the pending kick and anything
// still owed are measured in their steps while further input is ignored.
TEST_P(SummaryReference, WholePartThenFinishInSteps)
{
    const auto p = GetParam();
    const auto part = testsig::drumPart(p.rate, partSeconds);
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(p.rate);
    a->start(p.mode);
    for (size_t k = 0; k < part.l.size(); ++k)
        a->processSample(part.l[k], part.r[k]);
    a->beginFinish();
    size_t k = 0;
    for (; a->isAnalysing() && k < part.l.size(); ++k)
        a->processSample(part.l[k], part.r[k]);
    EXPECT_LE(k, (size_t) (p.rate * 0.02));
    const AnalysisSummary s = a->makeSummary();
    EXPECT_EQ(s.hitCount, p.hits);
    EXPECT_EQ(hex(fingerprint(s)), hex(p.fingerprint)) << "rate " << p.rate << " mode " << modeIndex(p.mode);
}

INSTANTIATE_TEST_SUITE_P(Recorded, SummaryReference,
                         ::testing::Values(ReferenceCase { 8000.0, Mode::kick, 37, 0xdd5e0cf37e239d11ull },
                                           ReferenceCase { 8000.0, Mode::snare, 37, 0x908f7d37e6715f88ull },
                                           ReferenceCase { 8000.0, Mode::drums, 37, 0x68fe3f3aa2c273c5ull },
                                           ReferenceCase { 44100.0, Mode::kick, 36, 0xf5b0295d08608a1cull },
                                           ReferenceCase { 44100.0, Mode::snare, 36, 0xd3e7b1a0f97655e1ull },
                                           ReferenceCase { 44100.0, Mode::drums, 36, 0x3f35a975dd56e12eull },
                                           ReferenceCase { 48000.0, Mode::kick, 36, 0x4e2e39e035755107ull },
                                           ReferenceCase { 48000.0, Mode::snare, 36, 0x6caccc79b4a84fc2ull },
                                           ReferenceCase { 48000.0, Mode::drums, 36, 0xdbcd4d60c31b55c8ull },
                                           ReferenceCase { 96000.0, Mode::kick, 36, 0xc991858ee4006434ull },
                                           ReferenceCase { 96000.0, Mode::snare, 36, 0x5559e8d8b98ddc6eull },
                                           ReferenceCase { 96000.0, Mode::drums, 36, 0x773dde45f1a58f50ull },
                                           ReferenceCase { 192000.0, Mode::kick, 36, 0xb8f75e4dc9412bb1ull },
                                           ReferenceCase { 192000.0, Mode::snare, 36, 0xd38886e9df81e420ull },
                                           ReferenceCase { 192000.0, Mode::drums, 36, 0x0037413c94f41e61ull },
                                           ReferenceCase { 384000.0, Mode::kick, 36, 0xa79617b575ed648eull },
                                           ReferenceCase { 384000.0, Mode::snare, 36, 0xeb0ffb3b1b7d8a23ull },
                                           ReferenceCase { 384000.0, Mode::drums, 36, 0x29be43dd85fc6aa0ull }));
} // namespace
