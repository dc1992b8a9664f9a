// Cost of the dynamics stages on their own: the transient shaper, the
// compressor with peak detection in series and with RMS detection in
// parallel, and the level and gain conversions they share, at the full
// chain's Kick settings, 48 kHz stereo on one core, in the engine's
// 32-sample runs. "realtime" is seconds of audio per CPU second.

#include "Compressor.h"
#include "DynamicsMath.h"
#include "TransientShaper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Material
{
    std::vector<float> l, r;
};

// Kick-like hits every 125 ms at varying levels: a pitch-dropping sine body
// with a noise click.
const Material& material()
{
    static const Material m = [] {
        Material x;
        const size_t n = static_cast<size_t>(2.0 * sampleRate);
        x.l.resize(n);
        x.r.resize(n);
        uint32_t seed = 7;
        const size_t period = static_cast<size_t>(0.125 * sampleRate);
        double phase = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
            const double t = double(i % period) / sampleRate;
            if (i % period == 0)
                phase = 0.0;
            phase += 2.0 * 3.14159265358979 * (50.0 + 60.0 * std::exp(-t * 40.0)) / sampleRate;
            const double level = 0.5 + 0.5 * double((i / period * 7) % 5) / 4.0;
            const float body = static_cast<float>(level * std::exp(-t * 12.0) * std::sin(phase));
            const float click = static_cast<float>(level * std::exp(-t * 400.0)) * noise;
            x.l[i] = body + 0.5f * click;
            x.r[i] = body - 0.4f * click;
        }
        return x;
    }();
    return m;
}

// Runs `process(l, r, n)` over the material in host blocks of 512, in
// 32-sample runs as the engine calls the stages.
template <typename Fn>
void runStereo(benchmark::State& state, Fn&& process)
{
    const Material& m = material();
    constexpr int block = 512;
    std::vector<float> l(block), r(block);
    size_t pos = 0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        if (pos + block > m.l.size())
            pos = 0;
        std::copy_n(m.l.begin() + long(pos), block, l.begin());
        std::copy_n(m.r.begin() + long(pos), block, r.begin());
        for (int i = 0; i < block; i += 32)
            process(l.data() + i, r.data() + i, 32);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
        pos += block;
        samples += block;
    }
    state.counters["realtime"] = benchmark::Counter(double(samples) / sampleRate, benchmark::Counter::kIsRate);
}

void BM_TransientShaper(benchmark::State& state)
{
    EngineSettings s;
    s.transientAttack = 2.0f;
    s.transientSustain = -0.5f;
    s.transientMaxBoostDb = 15.0f;
    TransientShaper t;
    t.prepare(sampleRate);
    t.redesign(s);
    runStereo(state, [&](float* l, float* r, int n) { t.process(l, r, n); });
}

// Peak detection in series (Kick's compressor 1), RMS detection in parallel
// (Drums' compressor 2).
void BM_Compressor(benchmark::State& state)
{
    const bool rms = state.range(0) != 0;
    CompressorSettings s;
    s.thresholdDb = rms ? -12.0f : -20.0f;
    s.ratio = 4.0f;
    s.attackMs = 30.0f;
    s.releaseMs = 90.0f;
    s.rmsMs = rms ? 10.0f : 0.0f;
    Compressor c;
    c.prepare(sampleRate);
    c.redesign(s);
    c.snapMakeup();
    if (rms)
        runStereo(state, [&](float* l, float* r, int n) { c.processParallel(l, r, n, 0.5f); });
    else
        runStereo(state, [&](float* l, float* r, int n) { c.processSerial(l, r, n); });
}

// One level and one gain conversion per sample, as each stage needs.
void BM_LevelAndGainConversions(benchmark::State& state)
{
    runStereo(state, [&](float* l, float* r, int n) {
        float level[32], gain[32];
        for (int i = 0; i < n; ++i)
        {
            level[i] = std::max(std::fabs(l[i]), std::fabs(r[i])) + 1.0e-6f;
            gain[i] = l[i] * 0.5f;
        }
        log10Run(level, level, n);
        pow10Run(gain, gain, n);
        for (int i = 0; i < n; ++i)
            l[i] = level[i] * gain[i];
    });
}
} // namespace

BENCHMARK(BM_TransientShaper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compressor)->ArgName("rms")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelAndGainConversions)->Unit(benchmark::kMicrosecond);
