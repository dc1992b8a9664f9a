#pragma once

// Shared by the stage benchmarks: synthetic kick material and the loop that
// feeds it to a stage in the engine's 32-sample runs.

#include "TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace benchsupport
{
inline constexpr double sampleRate = 48000.0;

struct Material
{
    std::vector<float> l, r;
};

// Kick-like hits every 125 ms: a pitch-dropping sine body with a noise
// click, at varying levels; `seconds` long.
inline Material drums(double seconds)
{
    Material x;
    const size_t n = static_cast<size_t>(seconds * sampleRate);
    x.l.resize(n);
    x.r.resize(n);
    testsig::Noise source(7);
    const size_t period = static_cast<size_t>(0.125 * sampleRate);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const float noise = source.next();
        const size_t hit = i / period;
        const double t = double(i % period) / sampleRate;
        if (i % period == 0)
            phase = 0.0;
        phase += 2.0 * 3.14159265358979 * (50.0 + 60.0 * std::exp(-t * 40.0)) / sampleRate;
        const double level = 0.5 + 0.5 * double((hit * 7) % 5) / 4.0;
        const float body = static_cast<float>(level * std::exp(-t * 12.0) * std::sin(phase));
        const float click = static_cast<float>(level * std::exp(-t * 400.0)) * noise;
        x.l[i] = body + 0.5f * click;
        x.r[i] = body - 0.4f * click;
    }
    return x;
}

inline const Material& material()
{
    static const Material m = drums(2.0);
    return m;
}

// Runs `process(l, r, n)` over the material in host blocks of 512, split
// into 32-sample chunks where the stage expects them.
template <typename Fn>
inline void runStereo(benchmark::State& state, Fn&& process)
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

} // namespace benchsupport
