// Engine cost: real-time factor per mode with its macros engaged, and the
// price of one control update that redesigns every stage.

#include "Compressor.h"
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"
#include "ToneFilterBank.h"
#include "TransientShaper.h"
#include "UserEq.h"
#include "WidthStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Material
{
    std::vector<float> l, r;
};

// Two seconds of drum-like hits: decaying tone plus noise, four per second.
const Material& material()
{
    static const Material m = []
    {
        Material x;
        const size_t n = static_cast<size_t>(2 * sampleRate);
        x.l.resize(n);
        x.r.resize(n);
        testsig::Noise source(1);
        for (size_t i = 0; i < n; ++i)
        {
            const float noise = source.next();
            const double t = double(i % 12000) / sampleRate;
            const float env = static_cast<float>(0.8 * std::exp(-t * 25.0));
            const float body = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 60.0 * double(i) / sampleRate));
            x.l[i] = env * (0.7f * body + 0.3f * noise);
            x.r[i] = env * (0.6f * body + 0.4f * noise);
        }
        return x;
    }();
    return m;
}

EngineSettings engagedSettings(Mode mode, float amount)
{
    SnapshotValues v;
    v.mode = mode;
    for (int k = 0; k < 5; ++k)
        v.macros.knob[k] = amount;
    v.mix = 0.9f;
    v.clip = 0.3f;
    v.eq.hp = 40.0f;
    v.eq.lp = 16000.0f;
    v.eq.bellGain[0] = 3.0f;
    v.eq.bellGain[1] = -2.0f;
    v.eq.bellGain[2] = 2.0f;
    return makeEngineSettings(v, MatchTargets {});
}

// Seconds of 48 kHz stereo audio processed per CPU second.
void runEngine(benchmark::State& state, bool automate)
{
    const Mode mode = modeFromIndex(static_cast<int>(state.range(0)));
    const Material& m = material();
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(engagedSettings(mode, 0.6f));
    engine->prepare(sampleRate);

    std::vector<float> l(blockSize), r(blockSize);
    size_t pos = 0;
    int64_t samples = 0;
    int block = 0;
    for (auto _ : state)
    {
        if (automate) // a macro sweep keeps every glide and redesign busy
            engine->setTarget(engagedSettings(mode, 0.3f + 0.5f * float((block++ / 8) % 2)));
        if (pos + blockSize > m.l.size())
            pos = 0;
        std::copy_n(m.l.begin() + long(pos), blockSize, l.begin());
        std::copy_n(m.r.begin() + long(pos), blockSize, r.begin());
        engine->process(l.data(), r.data(), blockSize);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        pos += blockSize;
        samples += blockSize;
    }
    state.counters["realtime"] = benchmark::Counter(double(samples) / sampleRate, benchmark::Counter::kIsRate);
}

void BM_EngineMode(benchmark::State& state) { runEngine(state, false); }
void BM_EngineModeAutomated(benchmark::State& state) { runEngine(state, true); }

// One control block of 32 samples. With `redesign` the target flips every
// block, so each block runs a control update that redesigns every stage;
// without, the settings have settled. The difference is the cost of one
// control update with its full redesign.
void controlBlock(benchmark::State& state, bool redesign)
{
    const EngineSettings a = engagedSettings(Mode::drums, 0.7f);
    const EngineSettings b = engagedSettings(Mode::drums, -0.4f);
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(a);
    engine->prepare(sampleRate);
    const Material& m = material();
    std::vector<float> l(32), r(32);
    bool flip = false;
    size_t pos = 0;
    const auto before = engine->redesignCount();
    for (auto _ : state)
    {
        if (redesign)
        {
            flip = !flip;
            engine->setTarget(flip ? b : a);
        }
        if (pos + 32 > m.l.size())
            pos = 0;
        std::copy_n(m.l.begin() + long(pos), 32, l.begin());
        std::copy_n(m.r.begin() + long(pos), 32, r.begin());
        engine->process(l.data(), r.data(), 32);
        benchmark::DoNotOptimize(l.data());
        pos += 32;
    }
    state.counters["redesigns/block"] =
        double(engine->redesignCount() - before) / double(std::max<int64_t>(1, state.iterations()));
}

// The redesign alone, stage by stage as a control update runs it: 6 tone
// sections, both compressors, the transient shaper, 2 side high-pass and
// 11 EQ sections, all with every filter engaged.
void BM_FullRedesign(benchmark::State& state)
{
    EngineSettings a = engagedSettings(Mode::drums, 0.7f);
    a.eq.hpSlope = 2;
    a.eq.lpSlope = 2;
    EngineSettings b = a;
    b.toneFilters[2].gainDb += 0.5f;
    ToneFilterBank tone;
    TransientShaper transient;
    Compressor comp1, comp2;
    WidthStage width;
    UserEq eq;
    transient.prepare(sampleRate);
    comp1.prepare(sampleRate);
    comp2.prepare(sampleRate);
    width.prepare(sampleRate, a);
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        const EngineSettings& s = flip ? a : b;
        tone.redesign(s, sampleRate);
        transient.redesign(s);
        comp1.redesign(s.comp1);
        comp2.redesign(s.comp2);
        width.redesign(s, sampleRate);
        eq.redesign(sampleRate, s.eq);
        benchmark::DoNotOptimize(&tone);
        benchmark::DoNotOptimize(&eq);
        benchmark::DoNotOptimize(&width);
    }
}

void BM_ControlBlockWithRedesign(benchmark::State& state) { controlBlock(state, true); }
void BM_ControlBlockSettled(benchmark::State& state) { controlBlock(state, false); }
} // namespace

BENCHMARK(BM_EngineMode)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineModeAutomated)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedesign)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ControlBlockWithRedesign)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ControlBlockSettled)->Unit(benchmark::kNanosecond);
