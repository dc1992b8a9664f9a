// The Kick summary's pitch curve reaches the sub generator: which summaries
// give a curve, how many points it has, that it survives a new prepare, and
// that the generator's voice really follows it.

#include "ProcessorTestSupport.h"
#include "KickPlayer.h"
#include "ProcessorProbe.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>

using processortest::setParameter;

namespace
{
constexpr std::array<float, 6> pointTimes { 10.0f, 20.0f, 30.0f, 50.0f, 80.0f, 120.0f };

AnalysisSummary kickSummary(float pitchedFraction, const std::array<float, 6>& freqs)
{
    AnalysisSummary s;
    s.mode = 0;
    s.valid = 1;
    s.hitCount = 8;
    s.peakDb = -6.0f;
    s.kickPitchHz = 60.0f;
    s.pitchedFraction = pitchedFraction;
    for (size_t k = 0; k < 6; ++k)
    {
        s.pitchTimesMs[k] = pointTimes[k];
        s.pitchAtHz[k] = freqs[k];
    }
    return s;
}

// The summary goes into the Kick slot and the next block installs the curve.
const PitchCurve& install(ZUKProcessor& p, const AnalysisSummary& s)
{
    ProcessorProbe::publish(p, Mode::kick, s);
    juce::AudioBuffer<float> silence(2, 32);
    silence.clear();
    juce::MidiBuffer midi;
    p.processBlock(silence, midi);
    return ProcessorProbe::engine(p).subGenerator().pitchCurve();
}

const std::array<float, 6> previous { 100.0f, 95.0f, 90.0f, 85.0f, 80.0f, 75.0f };
} // namespace

TEST(PitchCurveHandOver, WhichSummariesGiveACurveAndHowManyPoints)
{
    struct Case
    {
        const char* what;
        AnalysisSummary summary;
        int count;
    };
    auto notValid = kickSummary(1.0f, { 90, 80, 70, 60, 50, 45 });
    notValid.valid = 0;
    auto snareRecord = kickSummary(1.0f, { 90, 80, 70, 60, 50, 45 });
    snareRecord.mode = 1;
    const Case cases[] = {
        { "pitched in 30 % of the hits exactly", kickSummary(0.3f, { 90, 80, 70, 60, 50, 45 }), 0 },
        { "just above 30 %", kickSummary(std::nextafter(0.3f, 1.0f), { 90, 80, 70, 60, 50, 45 }), 6 },
        { "a gap at 20 Hz and below: the count reaches the last good point",
          kickSummary(1.0f, { 90, 80, 20, 60, 15, 0 }), 4 },
        { "only the first point", kickSummary(1.0f, { 90, 20, 0, 0, 0, 0 }), 1 },
        { "no point above 20 Hz", kickSummary(1.0f, { 20, 20, 10, 0, 0, 0 }), 0 },
        { "not valid", notValid, 0 },
        { "a Snare record in the Kick slot", snareRecord, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZUKProcessor p;
        p.prepareToPlay(48000.0, 512);
        ASSERT_EQ(install(p, kickSummary(1.0f, previous)).count, 6);
        const auto& curve = install(p, c.summary);
        ASSERT_EQ(curve.count, c.count);
        for (int k = 0; k < c.count; ++k)
        {
            // Points at or below 20 Hz inside the count keep the previous curve's.
            const bool taken = c.summary.pitchAtHz[k] > 20.0f;
            EXPECT_EQ(curve.timesMs[k], pointTimes[static_cast<size_t>(k)]) << k;
            EXPECT_EQ(curve.freqsHz[k], taken ? c.summary.pitchAtHz[k] : previous[static_cast<size_t>(k)]) << k;
        }
    }
}

// A new prepare (here at another rate) leaves the generator with the curve
// of the Kick summary, and a kick played after it makes the voice follow
// the curve over its first 30 ms, whatever the live pitch detector hears.
TEST(PitchCurveHandOver, SubVoiceFollowsTheCurveAfterEveryPrepare)
{
    const std::array<float, 6> freqs { 95.0f, 80.0f, 70.0f, 58.0f, 50.0f, 46.0f };
    const auto curveAt = [&freqs](double ms)
    {
        if (ms <= pointTimes[0])
            return static_cast<double>(freqs[0]);
        for (size_t i = 1; i < 6; ++i)
            if (pointTimes[i] >= ms)
                return freqs[i - 1]
                    + (freqs[i] - freqs[i - 1]) * (ms - pointTimes[i - 1]) / (pointTimes[i] - pointTimes[i - 1]);
        return static_cast<double>(freqs[5]);
    };

    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    setParameter(p, "k2", 1.0f); // Kick Sub all the way up
    p.prepareToPlay(48000.0, 512);
    install(p, kickSummary(0.9f, freqs));

    for (double rate : { 96000.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        p.prepareToPlay(rate, 512);
        KickPlayer player { p, rate };
        player.blockSamples = 16;
        const auto& sub = ProcessorProbe::engine(p).subGenerator();
        int checked = 0;
        while (player.position < static_cast<int64_t>(1.2 * rate))
        {
            player.block();
            ASSERT_EQ(sub.pitchCurve().count, 6);
            const int since = sub.getSamplesSinceSync();
            if (!sub.isRunning() || since < 1 || since > static_cast<int>(0.029 * rate))
                continue;
            // The voice's target was set by the last sample of the block.
            const double ms = (since - 1) * 1000.0 / rate;
            ASSERT_NEAR(sub.voice(sub.getActiveVoice()).freqTarget, curveAt(ms), 0.05) << ms << " ms";
            ++checked;
        }
        EXPECT_GE(sub.getSyncCount(), 2u);
        EXPECT_GT(checked, 100);
    }
}
