// The monitoring switches at the end of the chain: Delta is the processed
// signal minus the latency-aligned dry, Compare plays that dry at the
// processed loudness, switching never steps, any cut of the host's blocks
// gives the same bits, and the engine's sleep stays exact with them on.
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
EngineSettings loudKick()
{
    SnapshotValues v;
    v.mode = Mode::kick;
    v.macros.knob[0] = v.macros.knob[1] = v.macros.knob[4] = 1.0f;
    v.clip = 1.0f;
    v.trimDb = 6.0f;
    return makeEngineSettings(v, MatchTargets {});
}

// The part rendered in host blocks of `block` samples; `at(sample)` gives
// the monitor from that sample on (switches fall on block starts).
template <typename MonitorAt>
testsig::Stereo render(const testsig::Stereo& input, int block, MonitorAt at, bool sleep = true, bool* slept = nullptr)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->setSleepEnabled(sleep);
    engine->setTarget(loudKick());
    engine->prepare(48000.0);
    engine->setMetering(true);
    testsig::Stereo out = input;
    const size_t n = out.l.size();
    for (size_t i = 0; i < n;)
    {
        const int m = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), n - i));
        engine->setMonitor(at(i));
        engine->process(out.l.data() + i, out.r.data() + i, m);
        if (slept != nullptr)
            *slept |= engine->isSleeping();
        i += static_cast<size_t>(m);
    }
    return out;
}

int latency()
{
    DrumEngine e;
    e.prepare(48000.0);
    return e.latencySamples();
}

// K-weighted mean square over a stretch, in LU (an independent reading:
// BS.1770's filters at 48 kHz with the coefficients the standard tabulates).
double kWeightedLoudness(const testsig::Stereo& x, size_t from, size_t to)
{
    const double b1[3] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double a1[3] { 1.0, -1.69065929318241, 0.73248077421585 };
    const double b2[3] { 1.0, -2.0, 1.0 };
    const double a2[3] { 1.0, -1.99004745483398, 0.99007225036621 };
    double sum = 0.0;
    for (const auto* ch : { &x.l, &x.r })
    {
        double s1[2] {}, s2[2] {};
        for (size_t i = 0; i < to; ++i)
        {
            const double in = (*ch)[i];
            const double y1 = b1[0] * in + s1[0];
            s1[0] = b1[1] * in - a1[1] * y1 + s1[1];
            s1[1] = b1[2] * in - a1[2] * y1;
            const double y2 = b2[0] * y1 + s2[0];
            s2[0] = b2[1] * y1 - a2[1] * y2 + s2[1];
            s2[1] = b2[2] * y1 - a2[2] * y2;
            if (i >= from)
                sum += y2 * y2;
        }
    }
    return -0.691 + 10.0 * std::log10(sum / static_cast<double>(to - from));
}

float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}
} // namespace

TEST(LevelMatch, DeltaPlusTheAlignedDryIsTheProcessedSignal)
{
    const auto input = testsig::drumStream(48000.0, 96000, 5);
    const auto processed = render(input, 256, [](size_t) { return Monitor::processed; });
    const auto delta = render(input, 256, [](size_t) { return Monitor::delta; });
    const size_t l = static_cast<size_t>(latency());
    double worst = 0.0;
    // From the end of the 20 ms switch-over at the start on.
    for (size_t i = l + 48000 / 50; i < input.l.size(); ++i)
        worst = std::max({ worst, std::fabs(static_cast<double>(delta.l[i]) + input.l[i - l] - processed.l[i]),
                           std::fabs(static_cast<double>(delta.r[i]) + input.r[i - l] - processed.r[i]) });
    EXPECT_LT(20.0 * std::log10(worst + 1e-30), -90.0);
}

TEST(LevelMatch, CompareIsTheDryAtTheProcessedLoudness)
{
    const auto input = testsig::drumStream(48000.0, 48000 * 12, 9);
    const auto processed = render(input, 512, [](size_t) { return Monitor::processed; });
    const auto compare = render(input, 512, [](size_t) { return Monitor::compare; });
    // After the 3 s window has filled: the processed signal is several dB
    // louder than the dry, and Compare brings the dry within 1 LU of it.
    const size_t from = 48000 * 4, to = input.l.size();
    const double lp = kWeightedLoudness(processed, from, to), ld = kWeightedLoudness(input, from, to),
                 lc = kWeightedLoudness(compare, from, to);
    EXPECT_GT(lp - ld, 3.0);
    EXPECT_NEAR(lc, lp, 1.0);
}

// Switching crosses over in 20 ms: no step in the output beyond the larger
// of the two signals' own steps plus -60 dBFS.
TEST(LevelMatch, SwitchingNeverSteps)
{
    const auto input = testsig::drumStream(48000.0, 48000 * 6, 3);
    const auto processed = render(input, 64, [](size_t) { return Monitor::processed; });
    const auto compare = render(input, 64, [](size_t) { return Monitor::compare; });
    const auto delta = render(input, 64, [](size_t) { return Monitor::delta; });
    const size_t on = 48000 * 4, off = 48000 * 5;
    const auto switched =
        render(input, 64, [&](size_t i) { return i >= on && i < off ? Monitor::compare : Monitor::processed; });
    const auto toDelta = render(input, 64, [&](size_t i) { return i >= on ? Monitor::delta : Monitor::compare; });
    const float limit = 0.001f;
    for (const size_t at : { on, off })
    {
        const size_t a = at - 64, b = at + 48000 / 50 + 64;
        const float own = std::max(largestStep(processed.l, a, b), largestStep(compare.l, a, b));
        EXPECT_LE(largestStep(switched.l, a, b), own + limit) << at;
    }
    const size_t a = on - 64, b = on + 48000 / 50 + 64;
    const float own = std::max(largestStep(compare.l, a, b), largestStep(delta.l, a, b));
    EXPECT_LE(largestStep(toDelta.l, a, b), own + limit);
}

TEST(LevelMatch, AnyCutOfTheBlocksGivesTheSameBits)
{
    const auto input = testsig::drumStream(48000.0, 48000 * 3, 21);
    const auto at = [](size_t i) {
        return i < 48000 ? Monitor::processed : i < 96000 ? Monitor::compare : Monitor::delta;
    };
    const auto reference = render(input, 480, at);
    for (const int block : { 1, 64, 750 })
    {
        const auto other = render(input, block, at);
        EXPECT_EQ(std::memcmp(other.l.data(), reference.l.data(), reference.l.size() * sizeof(float)), 0) << block;
        EXPECT_EQ(std::memcmp(other.r.data(), reference.r.data(), reference.r.size() * sizeof(float)), 0) << block;
    }
}

TEST(LevelMatch, SleepStaysExactWithTheSwitchesOn)
{
    for (const Monitor monitor : { Monitor::compare, Monitor::delta })
    {
        testsig::Stereo input(48000 * 20);
        const auto hits = testsig::drumStream(48000.0, 48000, 13);
        std::copy(hits.l.begin(), hits.l.end(), input.l.begin());
        std::copy(hits.r.begin(), hits.r.end(), input.r.begin());
        std::copy(hits.l.begin(), hits.l.end(), input.l.begin() + 48000 * 18);
        std::copy(hits.r.begin(), hits.r.end(), input.r.begin() + 48000 * 18);
        const auto m = [monitor](size_t) { return monitor; };
        bool slept = false;
        const auto asleep = render(input, 256, m, true, &slept);
        EXPECT_TRUE(slept) << "the gap is long enough for every tail";
        const auto awake = render(input, 256, m, false);
        EXPECT_EQ(std::memcmp(asleep.l.data(), awake.l.data(), awake.l.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(asleep.r.data(), awake.r.data(), awake.r.size() * sizeof(float)), 0);
    }
}

// The meter reads BS.1770 loudness: a 1 kHz sine at -20 dBFS in both
// channels is -20 LUFS (within 0.1 LU), at 44.1 and 96 kHz alike.
TEST(LevelMatch, MeterReadsLoudnessUnits)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        LevelMatch m;
        m.prepare(rate, 100);
        m.setMetering(true);
        const auto sine = testsig::sine(rate, 1000.0, static_cast<size_t>(rate * 4), 0.1);
        std::vector<float> out(32);
        for (size_t i = 0; i + 32 <= sine.size(); i += 32)
        {
            std::copy_n(sine.data() + i, 32, out.data());
            std::vector<float> right(out);
            m.process(sine.data() + i, sine.data() + i, out.data(), right.data(), 32, 0);
        }
        EXPECT_NEAR(m.processedLufs(), -20.0, 0.1) << rate;
        EXPECT_NEAR(m.matchGainDb(), 0.0, 0.01) << rate;
    }
}
