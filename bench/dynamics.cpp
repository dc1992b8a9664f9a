// Cost of the dynamics stages on their own: the transient shaper, the
// compressor with peak detection in series and with RMS detection in
// parallel, and the level and gain conversions they share, at the full
// chain's Kick settings, 48 kHz stereo on one core, in the engine's
// 32-sample runs. "realtime" is seconds of audio per CPU second.

#include "Compressor.h"
#include "DynamicsMath.h"
#include "TransientShaper.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using namespace benchsupport;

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
    runStereo(state,
              [&](float* l, float* r, int n)
              {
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
