/*
 * Checks the 200-byte AnalysisSummary record and the figures that a HitAnalyser run puts into it.
 * The first tests build and read the record word by word with little-endian helpers, then check
 * what fromBytes refuses and what isWellFormed refuses. The later tests synthesise hits or tones,
 * feed them sample by sample after prepare and start, and compare makeSummary with figures worked
 * out from the signal. The hit tests call finish before makeSummary, so that a hit still being
 * captured can count. Fields that belong to another mode are expected at their defaults.
 */
#include "AnalysisSummary.h"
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
// Shifts out the low byte first, so the expected bytes do not depend on the byte order of the
// machine. The vector must already reach offset + 4, because nothing is appended.
void putWord(std::vector<uint8_t>& bytes, int offset, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (offset + i)] = (uint8_t) (w >> (8 * i));
}

// The bits are copied with memcpy because reading a float through a uint32_t pointer would break
// the aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Inverse of putWord: bytes 04 03 02 01 give 0x01020304. Each byte is widened before its shift,
// since a uint8_t would otherwise promote to int and a high top byte shifted by 24 would reach the
// sign bit.
uint32_t wordAt(const AnalysisSummary::Bytes& bytes, int offset)
{
    return (uint32_t) bytes[(size_t) offset] | ((uint32_t) bytes[(size_t) offset + 1] << 8)
        | ((uint32_t) bytes[(size_t) offset + 2] << 16) | ((uint32_t) bytes[(size_t) offset + 3] << 24);
}

// An empty record is not all zeros: sample rate, polarity, the two levels at 176 and 180 and the
// correlation at 192 have defaults of their own. Comparing the whole buffer also proves that the
// words not set here are zero.
TEST(AnalysisSummary, EmptyRecordHasItsExact200Bytes)
{
    std::vector<uint8_t> expected(200, 0);
    putWord(expected, 0, 1);             // version
    putWord(expected, 20, 0x473B8000u);  // 48000.0f
    putWord(expected, 112, 1);           // polarity
    putWord(expected, 176, 0xC2C80000u); // -100.0f
    putWord(expected, 180, 0xC2C80000u);
    putWord(expected, 192, 0x3F800000u); // 1.0f

    const auto bytes = AnalysisSummary().toBytes();
    ASSERT_EQ(bytes.size(), 200u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
}

// Gives each float a value that encodes its own offset, so a swapped, missing or shifted field
// shows up as a wrong word at a known place. The same bytes are then read back to test the
// opposite direction.
TEST(AnalysisSummary, EveryFieldSitsAtItsOffset)
{
    AnalysisSummary s;
    // Negative integers must come out in two's complement: -2 as 0xFFFFFFFE here and polarity -1
    // as 0xFFFFFFFF. The mode has four different bytes, so a wrong byte order cannot go unnoticed.
    s.version = -2;
    s.mode = 0x01020304;
    s.valid = 1;
    s.hitCount = 77;
    s.polarity = -1;
    // Distinct float values at the float offsets, written through the named fields.
    float* floats[] = { &s.activeSeconds,    &s.sampleRate,        &s.kickPitchHz,     &s.kickStartPitchHz,
                        &s.kickGlideTimeMs,  &s.kickDecayMs,       &s.kickCrestDb,     &s.kickShare30to60,
                        &s.kickShare60to120, &s.kickShare200to400, &s.kickShare2kTo5k, &s.pitchTimesMs[0],
                        &s.pitchTimesMs[1],  &s.pitchTimesMs[2],   &s.pitchTimesMs[3], &s.pitchTimesMs[4],
                        &s.pitchTimesMs[5],  &s.pitchAtHz[0],      &s.pitchAtHz[1],    &s.pitchAtHz[2],
                        &s.pitchAtHz[3],     &s.pitchAtHz[4],      &s.pitchAtHz[5],    &s.pitchedFraction };
    // The order of the list is the order in the record. Index 0 lands on 16 and index 23,
    // pitchedFraction, on 16 + 4 * 23 = 108, the last word before polarity.
    const int firstOffsets = 16;
    for (int i = 0; i < (int) (sizeof floats / sizeof floats[0]); ++i)
        *floats[i] = 1000.0f + (float) (firstOffsets + 4 * i);
    float* tail[] = { &s.snareBodyHz,
                      &s.snareRingHz,
                      &s.snareRingProminenceDb,
                      &s.ringFraction,
                      &s.snareShare150to250,
                      &s.snareShare3kTo6k,
                      &s.snareShare5kTo12k,
                      &s.snareDecayMs,
                      &s.snareCrestDb,
                      &s.share30to90,
                      &s.share90to400,
                      &s.share400to2500,
                      &s.share2500to8000,
                      &s.share8kTo16k,
                      &s.crestDb,
                      &s.peakDb,
                      &s.rmsDb,
                      &s.overallCrestDb,
                      &s.hitsPerSecond,
                      &s.correlation,
                      &s.midShareDb };
    // Negative values keep this group apart from the first one: snareBodyHz at 116 gets -1116, and
    // midShareDb, index 20, gets -1196 at offset 196.
    for (int i = 0; i < (int) (sizeof tail / sizeof tail[0]); ++i)
        *tail[i] = -1000.0f - (float) (116 + 4 * i);

    const auto bytes = s.toBytes();
    EXPECT_EQ(wordAt(bytes, 0), 0xFFFFFFFEu);
    EXPECT_EQ(wordAt(bytes, 4), 0x01020304u);
    EXPECT_EQ(bytes[4], 0x04); // little-endian
    EXPECT_EQ(wordAt(bytes, 8), 1u);
    EXPECT_EQ(wordAt(bytes, 12), 77u);
    for (int offset = 16; offset <= 108; offset += 4)
        EXPECT_EQ(wordAt(bytes, offset), floatBits(1000.0f + (float) offset)) << "offset " << offset;
    EXPECT_EQ(wordAt(bytes, 112), 0xFFFFFFFFu);
    for (int offset = 116; offset <= 196; offset += 4)
        EXPECT_EQ(wordAt(bytes, offset), floatBits(-1000.0f - (float) offset)) << "offset " << offset;

    AnalysisSummary back;
    ASSERT_TRUE(AnalysisSummary::fromBytes(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.mode, 0x01020304);
    // pitchAtHz[5] is index 22 of the first list, so its offset is 16 + 88 = 104. These literal
    // checks hold even if the equality operator were to skip a field.
    EXPECT_EQ(back.pitchAtHz[5], 1000.0f + 104.0f);
    EXPECT_EQ(back.midShareDb, -1196.0f);
}

// One byte short, one byte long and a null pointer with the right length must all fail. The hit
// count of 5 set beforehand shows that a refused read leaves it as it was.
TEST(AnalysisSummary, FromBytesRejectsAnyOtherLength)
{
    const auto bytes = AnalysisSummary().toBytes();
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    AnalysisSummary out;
    out.hitCount = 5;
    EXPECT_FALSE(AnalysisSummary::fromBytes(bytes.data(), 199, out));
    EXPECT_FALSE(AnalysisSummary::fromBytes(longer.data(), longer.size(), out));
    EXPECT_FALSE(AnalysisSummary::fromBytes(nullptr, 200, out));
    EXPECT_EQ(out.hitCount, 5);
}

// Reading and judging are separate steps: fromBytes accepts a record of the right length even with
// an infinity or NaN in it, and isWellFormed then turns it down. A caller therefore needs both.
TEST(AnalysisSummary, WellFormedNeedsFiniteFloatsAndAValidFlagOfZeroOrOne)
{
    EXPECT_TRUE(AnalysisSummary().isWellFormed());
    for (float bad : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN() })
    {
        // Corrupt each float word of a stored record in turn.
        const auto good = AnalysisSummary().toBytes();
        for (int offset = 16; offset < 200; offset += 4)
        {
            if (offset == 112)
                continue; // polarity is an integer
            auto bytes = good;
            const uint32_t w = floatBits(bad);
            for (int i = 0; i < 4; ++i)
                bytes[(size_t) (offset + i)] = (uint8_t) (w >> (8 * i));
            AnalysisSummary s;
            ASSERT_TRUE(AnalysisSummary::fromBytes(bytes.data(), bytes.size(), s));
            EXPECT_FALSE(s.isWellFormed()) << "offset " << offset;
        }
    }
    for (int32_t valid : { -1, 2, 0x7fffffff })
    {
        AnalysisSummary s;
        s.valid = valid;
        EXPECT_FALSE(s.isWellFormed()) << valid;
    }
    AnalysisSummary ok;
    ok.valid = 1;
    ok.polarity = -1;
    ok.mode = 9; // the mode is judged by the loader, not here
    EXPECT_TRUE(ok.isWellFormed());
}

// --- summaries of analysis runs ---

void feed(HitAnalyser& a, const std::vector<float>& left, const std::vector<float>& right)
{
    for (size_t k = 0; k < left.size(); ++k)
        a.processSample(left[k], right[k]);
}

void feed(HitAnalyser& a, const std::vector<float>& x) { feed(a, x, x); }

// The first "pitched" hits are low tones and the remaining ones are 2 kHz bursts, so pitched must
// not exceed hits.
struct PitchedCase
{
    int hits;
    int pitched;
};

class KickRun : public ::testing::TestWithParam<PitchedCase>
{
};

// Clean kicks alternating 50 and 60 Hz, then hits with nothing below 130 Hz.
TEST_P(KickRun, PitchedFractionAndPitchMediansCountOnlyPitchedHits)
{
    const double rate = 48000.0;
    const auto p = GetParam();
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::kick);
    std::vector<std::pair<double, std::vector<float>>> hits;
    for (int i = 0; i < p.hits; ++i)
        hits.push_back({ 0.1 + 0.5 * i,
                         i < p.pitched ? testsig::toneBurst(rate, i % 2 ? 60.0 : 50.0, 0.3, 0.8, 0.08)
                                       : testsig::toneBurst(rate, 2000.0, 0.3, 0.8, 0.03) });
    // The last onset is at 0.5 * hits - 0.4 seconds, which leaves 0.9 s of signal after it.
    feed(*a, testsig::arrange(rate, 0.5 + 0.5 * p.hits, hits));
    a->finish();

    const AnalysisSummary s = a->makeSummary();
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.valid, 1);
    ASSERT_EQ(s.hitCount, p.hits);
    // Exact equality works because the expected value is also divided in double and rounded to
    // float once. Dividing in another precision could differ in the last bit.
    EXPECT_EQ(s.pitchedFraction, (float) ((double) p.pitched / p.hits));
    // A hit without a pitch adds nothing to the pitch ring but still adds its decay. Pushing a
    // zero instead would pull the pitch median down: with 3 pitched hits of 10 it would become 0.
    ASSERT_EQ(a->getRing(HitAnalyser::kickPitch).pushCount(), p.pitched);
    EXPECT_EQ(a->getRing(HitAnalyser::kickDecay).pushCount(), p.hits);
    const float expectedTimes[6] { 10, 20, 30, 50, 80, 120 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.pitchTimesMs[i], expectedTimes[i]);
    EXPECT_EQ(s.polarity, 1);
    EXPECT_GT(s.kickDecayMs, 0.0f);
    EXPECT_EQ(s.snareBodyHz, 0.0f);
    EXPECT_EQ(s.ringFraction, 0.0f);
    EXPECT_NEAR(s.hitsPerSecond, p.hits / s.activeSeconds, 1e-4f);
    EXPECT_TRUE(s.isWellFormed());

    if (p.pitched == 2)
    {
        // The median of two values is their mean.
        EXPECT_NEAR(s.pitchedFraction, 0.6667f, 1e-4f);
        EXPECT_NEAR(s.kickPitchHz, 55.0f, 0.5f);
        for (float f : s.pitchAtHz)
            EXPECT_NEAR(f, 55.0f, 1.0f);
    }
    if (p.pitched == 3 && p.hits == 10)
    {
        // 3 of 10 is exactly 0.3f, so a "more than 0.3" test made in single
        // precision does not pass.
        EXPECT_EQ(s.pitchedFraction, 0.3f);
        EXPECT_FALSE(s.pitchedFraction > 0.3f);
        EXPECT_NEAR(s.kickPitchHz, 50.0f, 0.5f); // 50, 60, 50
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KickRun, ::testing::Values(PitchedCase { 3, 2 }, PitchedCase { 10, 3 }));

// "reported" states whether the ring frequency and prominence appear in the summary; the fraction
// is expected either way.
struct RingCase
{
    int hits;
    int withRing;
    bool reported;
};

class SnareRingFraction : public ::testing::TestWithParam<RingCase>
{
};

// Half is enough: 1 of 2 gives 0.5 and is reported, 1 of 3 gives 0.333 and is not, 2 of 3 gives
// 0.667 and is.
TEST_P(SnareRingFraction, RingIsReportedFromHalfTheHits)
{
    const double rate = 48000.0;
    const auto p = GetParam();
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::snare);
    std::vector<std::pair<double, std::vector<float>>> hits;
    // Noise seeds whose ring-free hits show no chance peak (see NoiseOnlySnareHasNoRing).
    for (int i = 0; i < p.hits; ++i)
        hits.push_back({ 0.1 + 0.5 * i,
                         testsig::snareHit(rate, 200.0, 700.0, i < p.withRing ? 0.05 : 0.0, 0.5, 1u + (uint32_t) i) });
    feed(*a, testsig::arrange(rate, 0.6 + 0.5 * p.hits, hits));
    a->finish();

    const AnalysisSummary s = a->makeSummary();
    ASSERT_EQ(s.hitCount, p.hits);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.ringFraction, (float) ((double) p.withRing / p.hits));
    EXPECT_NEAR(s.snareBodyHz, 200.0f, 6.0f);
    if (p.reported)
    {
        EXPECT_NEAR(s.snareRingHz, 700.0f, 6.0f);
        EXPECT_GE(s.snareRingProminenceDb, 12.0f);
    }
    else
    {
        // Below half, the ring that one hit did show is withheld as 0, while ringFraction above
        // still tells that it was found.
        EXPECT_EQ(s.snareRingHz, 0.0f);
        EXPECT_EQ(s.snareRingProminenceDb, 0.0f);
    }
    // Kick fields keep their zeros in a snare run. That includes the time grid, whose first entry
    // is 10 in a kick run.
    EXPECT_EQ(s.kickPitchHz, 0.0f);
    EXPECT_EQ(s.pitchTimesMs[0], 0.0f);
    EXPECT_EQ(s.polarity, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnareRingFraction,
                         ::testing::Values(RingCase { 2, 1, true }, RingCase { 3, 1, false }, RingCase { 3, 2, true }));

// The signal holds both a low tone and a snare hit with a ring, so kick or snare figures would
// have something to find. After the common and level fields are reset, a leftover value in any
// compared field makes the final equality fail.
TEST(RunSummary, DrumsRecordHasOnlyCommonAndLevelFields)
{
    const double rate = 44100.0;
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::drums);
    feed(*a,
         testsig::arrange(rate, 1.2,
                          { { 0.1, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.08) },
                            { 0.6, testsig::snareHit(rate, 200.0, 700.0, 0.05, 0.5, 5) } }));
    a->finish();
    AnalysisSummary s = a->makeSummary();
    EXPECT_EQ(s.hitCount, 2);
    EXPECT_EQ(s.mode, 2);
    EXPECT_NE(s.share30to90, 0.0f);
    EXPECT_NE(s.crestDb, 0.0f);
    EXPECT_NE(s.rmsDb, -100.0f);

    // Clearing the common and level fields must give back the empty record.
    AnalysisSummary expected;
    expected.mode = 2;
    expected.valid = 1;
    expected.hitCount = 2;
    expected.sampleRate = 44100.0f;
    s.activeSeconds = 0;
    s.share30to90 = s.share90to400 = s.share400to2500 = s.share2500to8000 = s.share8kTo16k = s.crestDb = 0;
    // The defaults to restore are not all zero: peak and RMS go back to -100 here, and the
    // correlation to 1 below.
    s.peakDb = s.rmsDb = -100;
    s.overallCrestDb = s.hitsPerSecond = s.midShareDb = 0;
    s.correlation = 1;
    EXPECT_EQ(s, expected);
}

struct LevelCase
{
    const char* name;
    float rightSign; // +1 same signal, -1 inverted, 0 independent noise
    float correlation;
    float midShareDb;
    int hits; // opposite channels cancel in the detector's mono sum
};

class LevelStatistics : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(LevelStatistics, OfAFullScaleSine)
{
    const double rate = 48000.0;
    const auto p = GetParam();
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(rate);
    a->start(Mode::drums);
    // 997 Hz sampled at 48 kHz reaches within 1e-5 of full scale.
    const auto left = testsig::toneBurst(rate, 997.0, 2.0, 1.0, 1e12);
    std::vector<float> right(left.size());
    if (p.rightSign != 0.0f)
    {
        for (size_t k = 0; k < left.size(); ++k)
            right[k] = p.rightSign * left[k];
    }
    else
    {
        // For a sign of 0 the right channel is a 1499 Hz tone. Over 2 s the two tones make 1994
        // and 2998 whole cycles, so their product averages out and the correlation is near 0.
        const auto other = testsig::toneBurst(rate, 1499.0, 2.0, 1.0, 1e12);
        right = other;
    }
    feed(*a, left, right);
    // The summary is read while the run is still going, without finish. The hit at the start of
    // the tone has long been captured by then.
    const AnalysisSummary s = a->makeSummary();
    EXPECT_NEAR(s.peakDb, 0.0f, 1e-3f);
    // A full-scale sine has a mean square of 0.5, and 10 * log10(0.5) is -3.0103 dB. The crest
    // expected below is 0, so a sine's own gap between peak and RMS counts as none.
    EXPECT_NEAR(s.rmsDb, -3.0103f, 1e-3f);
    EXPECT_NEAR(s.overallCrestDb, 0.0f, 2e-3f);
    EXPECT_NEAR(s.correlation, p.correlation, 1e-3f);
    EXPECT_NEAR(s.midShareDb, p.midShareDb, 1e-2f);
    // Holds for the inverted case too, which has no hits: sound counts as active even when the two
    // channels cancel in the mono sum.
    EXPECT_FLOAT_EQ(s.activeSeconds, 2.0f);
    EXPECT_EQ(s.hitCount, p.hits);
    EXPECT_NEAR(s.hitsPerSecond, p.hits / 2.0f, 1e-6f);
}

// Equal channels keep all their power in the mid, 0 dB. Unrelated ones keep half, -3.0103 dB.
// Inverted ones cancel exactly, and the expected value is a finite floor, since a logarithm of
// zero would make the record malformed.
INSTANTIATE_TEST_SUITE_P(Channels, LevelStatistics,
                         ::testing::Values(LevelCase { "mono", 1.0f, 1.0f, 0.0f, 1 },
                                           LevelCase { "inverted", -1.0f, -1.0f, -166.812f, 0 },
                                           LevelCase { "unrelated", 0.0f, 0.0f, -3.0103f, 1 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Sound under the gate leaves no trace: the peak stays at -100 rather than -80, active time stays
// 0 and the valid flag is not set. The mode and sample rate are filled in all the same.
TEST(RunSummary, SilentRunKeepsTheDefaultLevels)
{
    auto a = std::make_unique<HitAnalyser>();
    a->prepare(96000.0);
    a->start(Mode::snare);
    feed(*a, std::vector<float>(96000, 1e-4f)); // -80 dBFS: below the silence gate
    AnalysisSummary expected;
    expected.mode = 1;
    expected.sampleRate = 96000.0f;
    EXPECT_EQ(a->makeSummary(), expected);
}
} // namespace
