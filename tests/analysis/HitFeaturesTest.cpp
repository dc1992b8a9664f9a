/*
 * Checks the kick, snare and common hit measurements against synthetic signals whose pitch, ring
 * and glide are known beforehand. Capture puts silence in front of a generated hit and exposes it
 * as a HitCapture view, which the feature functions read from its onset offset. They work through
 * one AnalysisFft, created anew for each test, and trackPitch leaves its points in that object's
 * hit buffers, where tests read them after the call. The later tests cover the edges: hits too
 * short to measure, cancelling channels and captures longer than the work buffer.
 */
#include "HitFeatures.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// A capture as the detector would hand it over: 6 ms of silence, then the hit.
struct Capture
{
    // The view holds pointers into this object's vectors, so a copy's view would still read the
    // original's samples; the tests build each capture in place.
    Capture(double rate, const std::vector<float>& hit, const std::vector<float>* right = nullptr)
    {
        const int preRoll = (int) (rate * 0.006);
        left.assign((size_t) preRoll, 0.0f);
        left.insert(left.end(), hit.begin(), hit.end());
        if (right != nullptr)
        {
            this->right.assign((size_t) preRoll, 0.0f);
            this->right.insert(this->right.end(), right->begin(), right->end());
        }
        else
        {
            this->right = left;
        }
        view = { left.data(), this->right.data(), (int) left.size(), preRoll };
    }
    std::vector<float> left, right;
    HitCapture view;
};

class Features : public ::testing::Test
{
protected:
    std::unique_ptr<AnalysisFft> fft = std::make_unique<AnalysisFft>();
};

TEST_F(Features, PureKickBurstIsPitchedAtItsFrequency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        Capture c(rate, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.08));
        const KickFeatures k = kickFeatures(*fft, c.view, rate);
        ASSERT_TRUE(k.pitched);
        EXPECT_NEAR(k.pitchHz, 55.0f, 0.5f);
        EXPECT_NEAR(k.startPitchHz, 55.0f, 1.0f);
        // A steady tone never exceeds 1.05 x its pitch, here 57.75 Hz, so there is no glide and
        // the time is exactly zero.
        EXPECT_EQ(k.glideTimeMs, 0.0f);
        for (float f : k.pitchAt)
            EXPECT_NEAR(f, 55.0f, 1.0f);
        EXPECT_EQ(k.polarity, 1);
        EXPECT_GT(k.share30to60, -1.0f); // nearly all energy sits in 30..60 Hz
        // Shares are in dB relative to the whole hit: -1 dB is about 79 % of the energy, -60 dB a
        // millionth.
        EXPECT_LT(k.share2kTo5k, -60.0f);
        EXPECT_GT(k.decayMs, 100.0f);
    }
}

TEST_F(Features, InvertedKickHasNegativePolarity)
{
    const double rate = 48000.0;
    auto hit = testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.08);
    for (auto& v : hit)
        v = -v;
    Capture c(rate, hit);
    EXPECT_EQ(kickFeatures(*fft, c.view, rate).polarity, -1);
}

TEST_F(Features, FallingKickGivesStartPitchGlideAndPitchCurve)
{
    const double rate = 48000.0;
    const double glideTau = 0.04;
    Capture c(rate, testsig::sweepKick(rate, 120.0, 50.0, glideTau, 0.3, 0.8, 0.12));
    const KickFeatures k = kickFeatures(*fft, c.view, rate);
    ASSERT_TRUE(k.pitched);

    // The first counted period is the second cycle (a negative swing must come
    // first), so the start pitch is the sweep's pitch there, well above the body.
    const int numPoints = trackPitch(*fft, c.left.data() + c.view.onsetOffset, c.view.length - c.view.onsetOffset, 64,
                                     28, 130, 150, rate);
    ASSERT_GT(numPoints, 1);
    const double firstTime = fft->hit.points[0].timeMs / 1000.0;
    EXPECT_LT(firstTime, 0.02);
    EXPECT_NEAR(k.startPitchHz, testsig::sweepHz(firstTime - 0.003, 120.0, 50.0, glideTau), 0.05 * k.startPitchHz);
    // The sweep 50 + 70 e^(-t / 40 ms) passes 95 Hz after 40 ms x ln(70 / 45), about 17.7 ms, so a
    // later first period would fail here.
    EXPECT_GT(k.startPitchHz, 95.0f);
    EXPECT_NEAR(k.pitchHz, 52.0f, 3.0f);

    // The glide ends where the sweep falls under 1.05 x the pitch: within about a period.
    const double glideEnd = -glideTau * std::log((1.05 * k.pitchHz - 50.0) / 70.0) * 1000.0;
    // With a pitch of 52 Hz the limit is 54.6 Hz, and -40 ms x ln(4.6 / 70) gives about 109 ms.
    // The logarithm needs 1.05 x the pitch to stay above 50 Hz.
    EXPECT_NEAR(k.glideTimeMs, glideEnd, 20.0);

    // The pitch curve follows the sweep (the filter lags it by about 3 ms).
    for (int i = 0; i < KickFeatures::numPitchTimes; ++i)
    {
        const double t = KickFeatures::pitchTimesMs[i] / 1000.0;
        const double expected = testsig::sweepHz(t - 0.003, 120.0, 50.0, glideTau);
        EXPECT_NEAR(k.pitchAt[i], expected, 0.08 * expected) << "at " << KickFeatures::pitchTimesMs[i] << " ms";
    }
    for (int i = 1; i < KickFeatures::numPitchTimes; ++i)
        EXPECT_LT(k.pitchAt[i], k.pitchAt[i - 1]);
}

TEST_F(Features, ToneAboveTheKickRangeOrSilenceIsNotPitched)
{
    const double rate = 48000.0;
    Capture high(rate, testsig::toneBurst(rate, 180.0, 0.3, 0.8, 0.1));
    EXPECT_FALSE(kickFeatures(*fft, high.view, rate).pitched);
    EXPECT_EQ(trackPitch(*fft, high.left.data() + high.view.onsetOffset, 14400, 64, 28, 130, 150, rate), 0);

    // An amplitude of 5e-7 is about 126 dB below full scale, and the huge decay constant holds it
    // steady, so only the level can make tracking fail: the same 55 Hz is pitched when loud.
    Capture quiet(rate, testsig::toneBurst(rate, 55.0, 0.3, 5e-7, 1e9));
    EXPECT_EQ(trackPitch(*fft, quiet.left.data() + quiet.view.onsetOffset, 14400, 64, 28, 130, 150, rate), 0);
    EXPECT_FALSE(kickFeatures(*fft, quiet.view, rate).pitched);
}

TEST_F(Features, TrackPitchStopsAtMaxPoints)
{
    const double rate = 48000.0;
    const auto tone = testsig::toneBurst(rate, 100.0, 1.0, 0.5, 1e9);
    EXPECT_EQ(trackPitch(*fft, tone.data(), (int) tone.size(), 5, 28, 130, 150, rate), 5);
    // One second of 100 Hz has about 100 periods, so the limit of 64 ends the tracking before the
    // tone does.
    EXPECT_EQ(trackPitch(*fft, tone.data(), (int) tone.size(), 64, 28, 130, 150, rate), 64);
    EXPECT_NEAR(fft->hit.points[63].frequencyHz, 100.0f, 0.1f);
}

struct SnareCase
{
    double rate;
    double bodyHz;
    double ringHz;
};

class SnareBodyAndRing : public Features, public ::testing::WithParamInterface<SnareCase>
{
};

TEST_P(SnareBodyAndRing, AreFoundWithinABin)
{
    const auto p = GetParam();
    // The bin width of an 8192-point transform: 5.9 Hz at 48 kHz but 11.7 Hz at 96 kHz, so the
    // tolerance grows with the rate.
    const double bw = p.rate / 8192.0;
    Capture c(p.rate, testsig::snareHit(p.rate, p.bodyHz, p.ringHz, 0.05, 0.5, 42));
    const SnareFeatures s = snareFeatures(*fft, c.view, p.rate);
    EXPECT_NEAR(s.bodyHz, p.bodyHz, bw);
    EXPECT_NEAR(s.ringHz, p.ringHz, bw);
    EXPECT_GE(s.ringProminenceDb, 12.0f);
    EXPECT_GT(s.decayMs, 20.0f);
    EXPECT_GT(s.crest, 3.0f);
    // Bodies at 140 and 330 Hz lie outside this band, so the bound that suits every case is merely
    // that some energy falls elsewhere.
    EXPECT_LT(s.share150to250, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, SnareBodyAndRing,
                         ::testing::Values(SnareCase { 44100.0, 180.0, 620.0 }, SnareCase { 48000.0, 212.0, 800.0 },
                                           SnareCase { 48000.0, 330.0, 1100.0 }, SnareCase { 96000.0, 140.0, 450.0 }));

TEST_F(Features, NoiseOnlySnareHasNoRing)
{
    const double rate = 48000.0;
    for (uint32_t seed : { 1u, 2u, 3u })
    {
        Capture c(rate, testsig::snareHit(rate, 200.0, 0.0, 0.0, 0.0, seed));
        const SnareFeatures s = snareFeatures(*fft, c.view, rate);
        EXPECT_EQ(s.ringHz, 0.0f) << "seed " << seed;
        EXPECT_EQ(s.ringProminenceDb, 0.0f) << "seed " << seed;
    }
}

TEST_F(Features, HitShorterThan40MsGivesEmptyResults)
{
    const double rate = 48000.0;
    const int len40 = (int) (rate * 0.04);
    // 1919 samples, one short of the 1920 that make 40 ms; the assertion below confirms that the
    // duration converts back to that count.
    Capture shortHit(rate, testsig::toneBurst(rate, 55.0, (len40 - 1) / rate, 0.8, 1e9));
    ASSERT_EQ(shortHit.view.length - shortHit.view.onsetOffset, len40 - 1);

    const CommonFeatures c = commonFeatures(*fft, shortHit.view, rate);
    // Zero marks an unmeasured result here, not a level: as a share in dB it would mean the whole
    // energy. A silent hit of sufficient length gives -120 instead.
    EXPECT_EQ(c.share30to90, 0.0f);
    EXPECT_EQ(c.crest, 0.0f);
    const KickFeatures k = kickFeatures(*fft, shortHit.view, rate);
    EXPECT_FALSE(k.pitched);
    EXPECT_EQ(k.polarity, 1);
    EXPECT_EQ(k.decayMs, 0.0f);
    EXPECT_EQ(k.share30to60, 0.0f);
    const SnareFeatures s = snareFeatures(*fft, shortHit.view, rate);
    EXPECT_EQ(s.bodyHz, 0.0f);
    EXPECT_EQ(s.decayMs, 0.0f);

    Capture justLongEnough(rate, testsig::toneBurst(rate, 55.0, len40 / rate, 0.8, 1e9));
    EXPECT_NE(commonFeatures(*fft, justLongEnough.view, rate).crest, 0.0f);
}

TEST_F(Features, CommonFeaturesUseTheMonoSumFromTheOnset)
{
    const double rate = 48000.0;
    const auto tone = testsig::toneBurst(rate, 1000.0, 0.3, 0.5, 1e9);
    std::vector<float> inverted(tone);
    for (auto& v : inverted)
        v = -v;
    // Opposite channels cancel: the mono hit is silent.
    Capture cancelled(rate, tone, &inverted);
    const CommonFeatures silent = commonFeatures(*fft, cancelled.view, rate);
    EXPECT_EQ(silent.share400to2500, -120.0f);

    // Loud pre-roll content does not count.
    Capture c(rate, tone);
    // Overwriting in place keeps the view's pointers valid. The alternating samples are louder
    // than the hit, so including them would upset the crest below.
    for (int k = 0; k < c.view.onsetOffset; ++k)
        c.left[(size_t) k] = c.right[(size_t) k] = (k % 2) ? 0.9f : -0.9f;
    const CommonFeatures f = commonFeatures(*fft, c.view, rate);
    EXPECT_NEAR(f.share400to2500, 0.0f, 1e-3f);
    EXPECT_LT(f.share8kTo16k, -80.0f);
    // A sine's peak is the square root of 2 times its RMS value, which is 3.01 dB.
    EXPECT_NEAR(f.crest, 3.01f, 0.02f);
}

// At 384 kHz a capture is longer than the 65536-sample work buffer; the
// analysed part is bounded by the buffer.
TEST_F(Features, LongCaptureAtHighRateIsBoundedByTheWorkBuffer)
{
    const double rate = 384000.0;
    Capture c(rate, testsig::toneBurst(rate, 55.0, 0.3, 0.8, 0.08));
    // 0.3 s at 384 kHz are 115200 samples; the 65536 analysed cover about 171 ms, still nine
    // periods of 55 Hz.
    ASSERT_GT(c.view.length - c.view.onsetOffset, HitBuffers::capacity);
    EXPECT_EQ(formMonoHit(*fft, c.view), HitBuffers::capacity);
    const KickFeatures k = kickFeatures(*fft, c.view, rate);
    EXPECT_TRUE(k.pitched);
    EXPECT_NEAR(k.pitchHz, 55.0f, 0.5f);
    const SnareFeatures s = snareFeatures(*fft, c.view, rate);
    EXPECT_GT(s.decayMs, 0.0f);
}
} // namespace
