// Drums against settled silence, side by side: what a silent instance in a
// session costs once its tails have died (the engine sleeps) next to what it
// costs on drums, in 512-sample blocks at 48 kHz, Kick mode fully engaged.

#include "DrumEngine.h"
#include "ModeMacros.h"
#include "TestSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<DrumEngine> kickEngine(bool sleep)
{
    SnapshotValues v;
    v.mode = Mode::kick;
    for (float& knob : v.macros.knob)
        knob = 1.0f;
    v.clip = 1.0f;
    auto engine = std::make_unique<DrumEngine>();
    engine->setSleepEnabled(sleep);
    engine->setTarget(makeEngineSettings(v, MatchTargets {}));
    engine->prepare(sampleRate);
    return engine;
}

void drums(benchmark::State& state)
{
    auto engine = kickEngine(true);
    const testsig::Stereo in = testsig::drumStream(sampleRate, static_cast<size_t>(2 * sampleRate), 5);
    std::vector<float> l(blockSize), r(blockSize);
    size_t at = 0;
    for (auto _ : state)
    {
        if (at + blockSize > in.size())
            at = 0;
        std::copy_n(in.l.begin() + static_cast<long>(at), blockSize, l.begin());
        std::copy_n(in.r.begin() + static_cast<long>(at), blockSize, r.begin());
        engine->process(l.data(), r.data(), blockSize);
        benchmark::DoNotOptimize(l.data());
        at += blockSize;
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}

// Silence after a hit, once the tails have died; arg 0 runs the chain
// anyway (sleep off), arg 1 sleeps.
void silenceAfterTails(benchmark::State& state)
{
    auto engine = kickEngine(state.range(0) != 0);
    testsig::Stereo hit = testsig::drumStream(sampleRate, static_cast<size_t>(0.5 * sampleRate), 5);
    engine->process(hit.l.data(), hit.r.data(), static_cast<int>(hit.size()));
    std::vector<float> l(blockSize), r(blockSize);
    for (int i = 0; i < static_cast<int>(engine->tailSeconds() * sampleRate) / blockSize + 1; ++i)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        engine->process(l.data(), r.data(), blockSize);
    }
    for (auto _ : state)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        engine->process(l.data(), r.data(), blockSize);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["sleeping"] = engine->isSleeping() ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * blockSize);
}
} // namespace

BENCHMARK(drums);
BENCHMARK(silenceAfterTails)->Arg(0)->Arg(1);
