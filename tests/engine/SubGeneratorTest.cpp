#include "SubGenerator.h"
#include "LoudnessTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

using namespace loudtest;

namespace
{
constexpr double rate = 48000.0;

SubGenerator makeSub(float amount)
{
    SubGenerator s;
    s.prepare(rate);
    s.redesign(amount);
    return s;
}

// A sine burst of `freq` starting sharply at `onset` (phase 0 there), with
// an exponential decay; silence before.
std::vector<float> burst(int n, int onset, double freq, double amp, double decaySeconds = 0.3, double phase = 0.0)
{
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    for (int i = onset; i < n; ++i)
    {
        const double t = (i - onset) / rate;
        x[static_cast<size_t>(i)] =
            static_cast<float>(amp * std::exp(-t / decaySeconds) * std::sin(2 * pi * freq * t + phase));
    }
    return x;
}

double wrapPhase(double p)
{
    p = std::fmod(p, 2 * pi);
    if (p > pi)
        p -= 2 * pi;
    if (p < -pi)
        p += 2 * pi;
    return p;
}

void setCurve(SubGenerator& s, std::initializer_list<std::pair<float, float>> points)
{
    float t[6] = {}, f[6] = {};
    int n = 0;
    for (auto [ms, hz] : points)
    {
        t[n] = ms;
        f[n] = hz;
        ++n;
    }
    s.setPitchPoints(t, f, n);
}
} // namespace

TEST(SubGenerator, BurstTriggersOnceSyncsHalfAMillisecondEarlyInPhase)
{
    // A 60 Hz burst with a sharp onset and the pitch curve starting at 60 Hz.
    struct Case
    {
        double rate;
        int lookahead, lead;
    } cases[] = { { 48000.0, 576, 24 }, { 44100.0, 529, 22 }, { 8000.0, 96, 4 }, { 384000.0, 4608, 192 } };
    for (const auto& c : cases)
    {
        SubGenerator s;
        s.prepare(c.rate);
        s.redesign(0.0f); // level 0: the voice phase stands still after the sync
        setCurve(s, { { 0.0f, 60.0f } });
        const int onset = static_cast<int>(0.02 * c.rate);
        std::vector<float> x(static_cast<size_t>(onset + c.rate / 5), 0.0f);
        for (size_t i = static_cast<size_t>(onset); i < x.size(); ++i)
            x[i] = static_cast<float>(0.8 * std::exp(-(double(i) - onset) / c.rate / 0.3)
                                      * std::sin(2 * pi * 60.0 * (double(i) - onset) / c.rate));
        const int P = s.getLookahead();
        ASSERT_EQ(P, c.lookahead);

        int triggerAt = -1, syncAt = -1;
        for (int i = 0; i < static_cast<int>(x.size()); ++i)
        {
            const auto trig = s.getTriggerCount(), syn = s.getSyncCount();
            s.process(x[static_cast<size_t>(i)]);
            if (s.getTriggerCount() != trig && triggerAt < 0)
                triggerAt = i;
            if (s.getSyncCount() != syn && syncAt < 0)
            {
                syncAt = i;
                // The voice starts at the phase the burst has at the sample the
                // lookahead releases now (P samples back), measured through the
                // 120 Hz low-pass and compensated for its delay.
                const double expected = 2 * pi * 60.0 * (i - P - onset) / c.rate;
                const SineVoice& v = s.voice(s.getActiveVoice());
                EXPECT_NEAR(wrapPhase(v.phase - expected), 0.0, 0.05) << "radians at " << c.rate;
                EXPECT_EQ(v.freqTarget, 60.0f);
            }
        }
        EXPECT_EQ(s.getTriggerCount(), 1u) << c.rate;
        EXPECT_EQ(s.getSyncCount(), 1u) << c.rate;
        // Detection takes a moment of the onset (at most 1 ms); the sync then
        // comes 0.5 ms before the trigger sample leaves the lookahead.
        EXPECT_GE(triggerAt, onset) << c.rate;
        EXPECT_LE(triggerAt, onset + static_cast<int>(0.001 * c.rate)) << c.rate;
        EXPECT_EQ(syncAt, triggerAt + P - c.lead) << c.rate;
        EXPECT_TRUE(s.isRunning()) << c.rate;
    }
}

TEST(SubGenerator, HitsCloserThanFortyMsTriggerOnce)
{
    struct Case
    {
        double gapMs;
        unsigned triggers;
    } cases[] = { { 20.0, 1 }, { 30.0, 1 }, { 45.0, 2 }, { 80.0, 2 } };
    for (const auto& c : cases)
    {
        SubGenerator s = makeSub(1.0f);
        const int first = 500, second = first + static_cast<int>(c.gapMs * rate / 1000.0);
        // Short hits that start at their peak.
        auto x = burst(second + 4800, first, 60.0, 0.7, 0.004, pi / 2);
        const auto y = burst(second + 4800, second, 60.0, 0.7, 0.004, pi / 2);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
        for (float v : x)
            s.process(v);
        EXPECT_EQ(s.getTriggerCount(), c.triggers) << c.gapMs << " ms";
    }
}

TEST(SubGenerator, RearmsOnlyAfterTheFastEnvelopeFalls)
{
    // A second onset 60 ms later but riding on a held loud tone: the fast
    // envelope never falls within 3 dB of the slow one, so no re-trigger.
    SubGenerator s = makeSub(1.0f);
    std::vector<float> x = sine(rate, 60.0, 9600, 0.5);
    for (int i = 0; i < 500; ++i)
        x[static_cast<size_t>(i)] = 0.0f;
    for (float v : x)
        s.process(v);
    EXPECT_EQ(s.getTriggerCount(), 1u);
}

TEST(SubGenerator, PitchCurveDrivesTheVoiceAndTheLiveDetectorWinsOnlyWhenCloseAndConfident)
{
    // Curve (0 ms, 80 Hz) -> (50 ms, 50 Hz); the kick itself rings at `liveHz`.
    struct Case
    {
        double liveHz;
        float expectedLate; // target well after 50 ms
    } cases[] = { { 45.0, 45.0f }, { 58.0, 58.0f }, { 70.0, 50.0f }, { 35.0, 50.0f } };
    for (const auto& c : cases)
    {
        SubGenerator s = makeSub(1.0f);
        setCurve(s, { { 0.0f, 80.0f }, { 50.0f, 50.0f } });
        const auto x = burst(30000, 1000, c.liveHz, 0.8, 1.0);
        int syncAt = -1;
        float at25 = 0.0f, late = 0.0f;
        for (int i = 0; i < static_cast<int>(x.size()); ++i)
        {
            const auto syn = s.getSyncCount();
            s.process(x[static_cast<size_t>(i)]);
            if (s.getSyncCount() != syn)
                syncAt = i;
            if (syncAt >= 0 && i == syncAt + 1200) // 25 ms after the sync
                at25 = s.voice(s.getActiveVoice()).freqTarget;
        }
        late = s.voice(s.getActiveVoice()).freqTarget;
        ASSERT_GE(syncAt, 0);
        EXPECT_NEAR(at25, 65.0f, 1e-3f) << "the curve rules the first 30 ms, live " << c.liveHz;
        EXPECT_NEAR(late, c.expectedLate, 0.3f) << "live " << c.liveHz;
        EXPECT_TRUE(s.detector().isConfident() && s.detector().isStable()) << c.liveHz;
    }
}

TEST(SubGenerator, WithoutCurveFollowsTheLiveDetectorAndKeepsItsLastPitch)
{
    SubGenerator s = makeSub(1.0f);
    auto x = burst(20000, 1000, 55.0, 0.8, 0.08);
    // Second hit: the detector's pitch from the first one starts the voice.
    const auto y = burst(20000, 12000, 55.0, 0.8, 0.08);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += y[i];
    for (float v : x)
        s.process(v);
    EXPECT_EQ(s.getTriggerCount(), 2u);
    EXPECT_TRUE(s.isRunning());
    EXPECT_NEAR(s.pitchCurve().detectedHz, 55.0f, 0.5f);
    EXPECT_NEAR(s.getCurrentHz(), 55.0f, 0.5f);
}

TEST(SubGenerator, ZeroAmountTracksButAddsNothing)
{
    SubGenerator s = makeSub(0.0f);
    setCurve(s, { { 0.0f, 60.0f } });
    const auto x = burst(20000, 1000, 60.0, 0.9);
    for (float v : x)
        ASSERT_EQ(s.process(v), 0.0f);
    EXPECT_EQ(s.getSyncCount(), 1u);
    EXPECT_TRUE(s.isRunning());

    // The same with the sub up does add a sine.
    SubGenerator loud = makeSub(1.0f);
    setCurve(loud, { { 0.0f, 60.0f } });
    double energy = 0.0;
    for (float v : x)
        energy += std::fabs(loud.process(v));
    EXPECT_GT(energy, 100.0);
}

TEST(SubGenerator, TurnedOffTheOutputFilterStillRingsOut)
{
    // The voices stop adding at once, but the 25 Hz high-pass holds energy
    // that must decay, not vanish: the output stays non-zero for a while.
    SubGenerator s = makeSub(1.0f);
    setCurve(s, { { 0.0f, 60.0f } });
    const auto x = burst(9600, 500, 60.0, 0.9, 1e9);
    std::vector<float> y(x.size());
    s.process(x.data(), y.data(), static_cast<int>(x.size()));
    ASSERT_GT(std::fabs(y.back()), 1e-3f);

    s.redesign(0.0f);
    std::vector<float> after(480);
    s.process(x.data() + 4800, after.data(), static_cast<int>(after.size()));
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_NE(after[i], 0.0f) << "sample " << i << " after the sub was turned off";
    EXPECT_LT(std::fabs(after.back()), 0.5f * std::fabs(y.back()) + 1e-3f);
}

TEST(SubGenerator, VoiceFollowsTheKicksLowBandLevel)
{
    // Sustained at 0.5 the voice follows the low band's peak envelope (0.5,
    // sagging by the 45 ms decay between half-waves) times the level; after
    // the kick stops the voice fades to silence.
    SubGenerator s = makeSub(0.6f);
    setCurve(s, { { 0.0f, 60.0f } });
    auto x = burst(48000, 1000, 60.0, 0.5, 1e9);
    for (int i = 20000; i < 48000; ++i)
        x[static_cast<size_t>(i)] = 0.0f;
    float peakLate = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = s.process(x[static_cast<size_t>(i)]);
        if (i == 15000)
        {
            const float a = s.voice(s.getActiveVoice()).ampTarget;
            EXPECT_GT(a, 0.6f * 0.5f * std::exp(-1.0f / (0.045f * 120.0f)) - 0.01f);
            EXPECT_LT(a, 0.6f * 0.5f + 0.01f);
        }
        if (i > 40000)
            peakLate = std::max(peakLate, std::fabs(y));
    }
    EXPECT_LT(peakLate, 1e-4f);
}

TEST(SubGenerator, CountersSaturateInsteadOfWrapping)
{
    // Long runs, started from the state hours of audio would leave: counters
    // at the edge of int must not wrap (a wrapped trigger counter never
    // exceeds the spacing again, a wrapped crossing counter makes a stale
    // pitch look confident), and the time since the sync, 62 s here, must
    // not overflow when turned into milliseconds.
    SubGenerator s = makeSub(1.0f);
    setCurve(s, { { 0.0f, 80.0f }, { 50.0f, 50.0f } });
    for (float v : sine(rate, 60.0, 4800, 0.5))
        s.process(v);
    ASSERT_TRUE(s.detector().isConfident());
    s.setElapsed(INT_MAX - 5, 0, INT_MAX - 5);
    for (int i = 0; i < 100; ++i)
        s.process(0.0f);
    EXPECT_GT(s.getSamplesSinceTrigger(), SubGenerator::counterLimit - 1);
    EXPECT_GT(s.detector().getSinceCrossing(), SubGenerator::counterLimit - 1);
    EXPECT_FALSE(s.detector().isConfident());

    // A hit still triggers and syncs after that (at 100 Hz, too far from the
    // curve for the live pitch to take over).
    const auto trig = s.getTriggerCount();
    for (float v : burst(24000, 14400, 100.0, 0.8))
        s.process(v);
    EXPECT_EQ(s.getTriggerCount(), trig + 1);
    ASSERT_TRUE(s.isRunning());

    // One minute after the sync the curve's last point rules, not its first.
    s.setElapsed(0, 3000000, 0);
    s.process(0.0f);
    EXPECT_EQ(s.voice(s.getActiveVoice()).freqTarget, 50.0f);
    s.setElapsed(0, INT_MAX, 0);
    for (int i = 0; i < 10; ++i)
        s.process(0.0f);
    EXPECT_GT(s.getSamplesSinceSync(), 0);
    EXPECT_EQ(s.voice(s.getActiveVoice()).freqTarget, 50.0f);
}

TEST(ZeroCrossPitch, OutOfRangePeriodClearsTheHistory)
{
    ZeroCrossPitch z;
    z.prepare(rate);
    const auto a = sine(rate, 60.0, 4800, 0.5);
    for (float v : a)
        z.push(v);
    EXPECT_TRUE(z.isConfident() && z.isStable());
    EXPECT_NEAR(z.getPitchHz(), 60.0f, 0.1f);

    // 20 Hz is outside 28..130 Hz: the history clears.
    const auto b = sine(rate, 20.0, 9600, 0.5, pi);
    for (float v : b)
        z.push(v);
    EXPECT_FALSE(z.isStable());

    // Back at 60 Hz: stable only after three consistent periods.
    const auto c = sine(rate, 60.0, 4800, 0.5);
    int stableAfter = -1;
    for (int i = 0; i < 4800; ++i)
    {
        z.push(c[static_cast<size_t>(i)]);
        if (stableAfter < 0 && z.isStable())
            stableAfter = i;
    }
    EXPECT_GE(stableAfter, 3 * 800 - 800);
    EXPECT_LE(stableAfter, 5 * 800);
}

TEST(SubGenerator, NonFiniteInputAndBadCurvePointsAreHarmless)
{
    SubGenerator s = makeSub(1.0f);
    const float t[3] = { 0.0f, std::numeric_limits<float>::quiet_NaN(), 40.0f };
    const float f[3] = { 70.0f, 60.0f, 50.0f };
    s.setPitchPoints(t, f, 3);
    EXPECT_EQ(s.pitchCurve().count, 1);
    s.setPitchPoints(t, f, 99);
    EXPECT_EQ(s.pitchCurve().count, 1);

    auto x = burst(9600, 500, 60.0, 0.8);
    x[700] = std::numeric_limits<float>::infinity();
    x[701] = std::numeric_limits<float>::quiet_NaN();
    for (float v : x)
        ASSERT_TRUE(std::isfinite(s.process(v)));
}

TEST(SubGenerator, RunsGiveTheBitsOfSampleBySampleCalls)
{
    // Kicks with falling pitch every 110 ms at changing levels, a held tone
    // under some of them and a few non-finite samples; syncs land anywhere
    // inside the runs. Runs of any length must match single samples bit for
    // bit, output and state.
    struct Case
    {
        double rate;
        int runLength;
        bool curve;
    } cases[] = { { 48000.0, 7, true },    { 48000.0, 32, false }, { 48000.0, 64, true },  { 48000.0, 100, true },
                  { 44100.0, 512, false }, { 8000.0, 13, true },   { 384000.0, 333, true } };
    for (const auto& c : cases)
    {
        const int n = static_cast<int>(0.6 * c.rate);
        const int period = static_cast<int>(0.11 * c.rate);
        std::vector<float> x(static_cast<size_t>(n));
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = double(i % period) / c.rate;
            phase = i % period == 0 ? 0.0 : phase + 2 * pi * (45.0 + 70.0 * std::exp(-t * 35.0)) / c.rate;
            const double level = 0.3 + 0.2 * ((i / period) % 4);
            const double held = (i / period) % 3 == 1 ? 0.2 * std::sin(2 * pi * 52.0 * i / c.rate) : 0.0;
            x[static_cast<size_t>(i)] = static_cast<float>(level * std::exp(-t * 9.0) * std::sin(phase) + held);
        }
        x[static_cast<size_t>(n / 3)] = std::numeric_limits<float>::quiet_NaN();
        x[static_cast<size_t>(n / 2)] = std::numeric_limits<float>::infinity();

        SubGenerator single = makeSub(0.8f), runs = makeSub(0.8f);
        single.prepare(c.rate);
        runs.prepare(c.rate);
        if (c.curve)
        {
            setCurve(single, { { 0.0f, 110.0f }, { 40.0f, 60.0f }, { 90.0f, 45.0f } });
            setCurve(runs, { { 0.0f, 110.0f }, { 40.0f, 60.0f }, { 90.0f, 45.0f } });
        }

        std::vector<float> a(x.size()), b(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            a[i] = single.process(x[i]);
        for (int i = 0; i < n; i += c.runLength)
            runs.process(x.data() + i, b.data() + i, std::min(c.runLength, n - i));

        int differing = 0;
        for (size_t i = 0; i < x.size(); ++i)
            differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0) << c.rate << " Hz, runs of " << c.runLength;
        EXPECT_GE(single.getSyncCount(), 4u) << c.rate;
        EXPECT_EQ(runs.getSyncCount(), single.getSyncCount()) << c.rate;
        EXPECT_EQ(runs.getTriggerCount(), single.getTriggerCount()) << c.rate;
        EXPECT_EQ(runs.getActiveVoice(), single.getActiveVoice()) << c.rate;
        EXPECT_EQ(runs.getCurrentHz(), single.getCurrentHz()) << c.rate;
        EXPECT_EQ(runs.pitchCurve().detectedHz, single.pitchCurve().detectedHz) << c.rate;
        for (int v = 0; v < 2; ++v)
        {
            EXPECT_EQ(runs.voice(v).phase, single.voice(v).phase) << c.rate;
            EXPECT_EQ(runs.voice(v).freq, single.voice(v).freq) << c.rate;
            EXPECT_EQ(runs.voice(v).amp, single.voice(v).amp) << c.rate;
        }
    }
}
