// Cost of the loudness stages (drive, clip stage, true-peak limiter) and the
// sub generator, each alone, and of the full engine chain with all of them
// engaged: Kick mode with Punch, Sub, Click and Drive at 1 and clip at 1,
// 48 kHz stereo on one core. "realtime" is seconds of audio per CPU second.
//
// The Naive* benchmarks run the same stages written plainly (per-channel
// rings with modulo indexing, all 129 taps, std::tanh, a scalar minimum
// scan): the starting point the optimised stages are measured against.
//
// BM_WorstBlock renders a long drum stream in 64-sample host blocks and
// reports the slowest single block, by the thread's CPU clock (immune to
// preemption on a shared machine) and by the wall clock.

#include "ClipStage.h"
#include "CpuWidth.h"
#include "DriveStage.h"
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "OversamplingKernel.h"
#include "SubGenerator.h"
#include "TruePeakLimiter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace benchsupport;

EngineSettings fullChainSettings()
{
    SnapshotValues v;
    v.mode = Mode::kick;
    v.macros.knob[0] = 1.0f; // Punch
    v.macros.knob[1] = 1.0f; // Sub
    v.macros.knob[2] = 1.0f; // Click
    v.macros.knob[4] = 1.0f; // Drive
    v.clip = 1.0f;
    v.mix = 1.0f;
    return makeEngineSettings(v, MatchTargets {});
}

// ---- optimised stages ------------------------------------------------------

void BM_Drive(benchmark::State& state)
{
    DriveStage d;
    d.prepare(sampleRate);
    d.redesign(14.0f, 0.25f, 1.0f);
    runStereo(state, [&](float* l, float* r, int n) { d.process(l, r, n, true); });
}

void BM_ClipStage(benchmark::State& state)
{
    ClipStage c;
    c.prepare(sampleRate);
    c.redesign(8.0f, static_cast<int>(state.range(0)));
    float gain = 2.0f;
    runStereo(state, [&](float* l, float* r, int n) { c.process(l, r, n, true, gain, 0.0f); });
}

void BM_Limiter(benchmark::State& state)
{
    TruePeakLimiter lim;
    lim.prepare(sampleRate);
    lim.redesign(-1.0f, 80.0f);
    runStereo(state,
              [&](float* l, float* r, int n)
              {
                  for (int i = 0; i < n; ++i)
                  {
                      l[i] *= 3.0f; // keep it limiting
                      r[i] *= 3.0f;
                  }
                  lim.process(l, r, n);
              });
}

void BM_SubGenerator(benchmark::State& state)
{
    SubGenerator s;
    s.prepare(sampleRate);
    s.redesign(0.9f);
    const float t[2] = { 0.0f, 60.0f }, f[2] = { 110.0f, 50.0f };
    s.setPitchPoints(t, f, 2);
    runStereo(state,
              [&](float* l, float* r, int n)
              {
                  float v[32];
                  for (int i = 0; i < n; ++i)
                      v[i] = (l[i] + r[i]) * 0.5f;
                  s.process(v, v, n);
                  for (int i = 0; i < n; ++i)
                  {
                      l[i] += v[i];
                      r[i] += v[i];
                  }
              });
}

void BM_FullChain(benchmark::State& state)
{
    // Second argument: the vector width the stages run at (0 plain, 1 AVX2,
    // 2 AVX-512); skipped where the machine lacks it.
    const auto width = static_cast<simd::Width>(state.range(1));
    if (!simd::forceWidth(width))
    {
        state.SkipWithError((std::string("this CPU cannot run the ") + simd::widthName(width) + " build").c_str());
        return;
    }
    state.SetLabel(simd::widthName(width));
    auto engine = std::make_unique<DrumEngine>();
    engine->setTarget(fullChainSettings());
    engine->prepare(sampleRate);
    const Material& m = material();
    const int block = static_cast<int>(state.range(0));
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    size_t pos = 0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        if (pos + size_t(block) > m.l.size())
            pos = 0;
        std::copy_n(m.l.begin() + long(pos), block, l.begin());
        std::copy_n(m.r.begin() + long(pos), block, r.begin());
        engine->process(l.data(), r.data(), block);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        pos += size_t(block);
        samples += block;
    }
    state.counters["realtime"] = benchmark::Counter(double(samples) / sampleRate, benchmark::Counter::kIsRate);
    simd::forceWidth(simd::widestSupported());
}

double threadCpuMicroseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// The slowest 64-sample host block over a 60 s drum render, in
// microseconds; the deadline of such a block at 48 kHz is 1333 us. The
// render is repeated and each block keeps its fastest time before the
// slowest block is picked: the processing is deterministic, so this takes
// out what other processes and the hypervisor add at random (reported
// separately as the raw worst).
void BM_WorstBlock(benchmark::State& state)
{
    static const Material m = drums(60.0);
    constexpr int block = 64;
    const size_t numBlocks = m.l.size() / block;
    std::vector<double> fastest(numBlocks, 1e30);
    double rawWorst = 0.0, total = 0.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        auto engine = std::make_unique<DrumEngine>();
        engine->setTarget(fullChainSettings());
        engine->prepare(sampleRate);
        std::vector<float> l(block), r(block);
        for (size_t b = 0; b < numBlocks; ++b)
        {
            std::copy_n(m.l.begin() + long(b * block), block, l.begin());
            std::copy_n(m.r.begin() + long(b * block), block, r.begin());
            const double c0 = threadCpuMicroseconds();
            engine->process(l.data(), r.data(), block);
            const double c1 = threadCpuMicroseconds();
            benchmark::DoNotOptimize(l.data());
            fastest[b] = std::min(fastest[b], c1 - c0);
            rawWorst = std::max(rawWorst, c1 - c0);
            total += c1 - c0;
            ++blocks;
        }
    }
    const double worst = *std::max_element(fastest.begin(), fastest.end());
    const double deadline = block / sampleRate * 1e6;
    state.counters["mean_us"] = total / double(std::max<int64_t>(1, blocks));
    state.counters["worst_us"] = worst;
    state.counters["worst_rt"] = deadline / worst;
    state.counters["raw_worst_us"] = rawWorst;
}

// ---- the same stages written plainly -------------------------------------------

struct NaiveOversampler
{
    float history[34] = {};
    int hi = 0;
    float ring[129] = {};
    int ri = 0;
    float dry[33] = {};
    int di = 0;

    template <typename Shape>
    float process(float x, bool active, Shape&& shape)
    {
        const float* h = OversamplingKernel::get().h;
        dry[di] = x;
        di = (di + 1) % 33;
        const float d = dry[di];
        hi = (hi + 1) % 34;
        history[hi] = x;
        float y[4];
        for (int j = 0; j < 4; ++j)
        {
            float acc = 0.0f;
            for (int m = 0; j + 4 * m <= 128; ++m)
                acc += h[j + 4 * m] * history[(hi - m + 34) % 34];
            y[j] = shape(4.0f * acc);
        }
        ri = (ri + 1) % 129;
        ring[ri] = y[0];
        float wet = 0.0f;
        for (int k = 0; k <= 128; ++k)
            wet += h[k] * ring[(ri - k + 129) % 129];
        for (int j = 1; j < 4; ++j)
        {
            ri = (ri + 1) % 129;
            ring[ri] = y[j];
        }
        return active ? wet : d;
    }
};

void BM_NaiveDrive(benchmark::State& state)
{
    NaiveOversampler ch[2];
    const float g = std::pow(10.0f, 14.0f / 20.0f), bias = 0.35f * 0.25f;
    const float off = std::tanh(bias * g), norm = 1.0f / (std::tanh((1 + bias) * g) - off);
    const float dcCoef = std::exp(-50.265484f / 48000.0f);
    float prevIn[2] = {}, prevOut[2] = {};
    auto shape = [&](float v) { return (std::tanh((v + bias) * g) - off) * norm; };
    runStereo(state,
              [&](float* l, float* r, int n)
              {
                  for (int i = 0; i < n; ++i)
                  {
                      float* s[2] = { l + i, r + i };
                      for (int c = 0; c < 2; ++c)
                      {
                          const float w = ch[c].process(*s[c], true, shape);
                          const float d = w - prevIn[c] + dcCoef * prevOut[c];
                          prevIn[c] = w;
                          prevOut[c] = d;
                          *s[c] = d;
                      }
                  }
              });
}

void BM_NaiveClip(benchmark::State& state)
{
    NaiveOversampler ch[2];
    const int curve = static_cast<int>(state.range(0));
    const float decay = std::exp(-1.0f / (0.5f * 48000.0f)), ratio = std::pow(10.0f, -8.0f / 20.0f);
    float env = 0.0f;
    runStereo(state,
              [&](float* l, float* r, int n)
              {
                  for (int i = 0; i < n; ++i)
                  {
                      const float a = 2.0f * l[i], b = 2.0f * r[i];
                      env = std::max({ env * decay, std::fabs(a), std::fabs(b) });
                      const float t = std::max(1e-4f, env * ratio);
                      auto shape = [&](float v)
                      {
                          const float m = std::fabs(v);
                          float o;
                          if (curve == 1)
                              o = std::min(m, t);
                          else
                          {
                              const float k = (curve == 0 ? 0.75f : 0.25f) * t;
                              o = m > k ? k + (t - k) * std::tanh((m - k) / (t - k)) : m;
                          }
                          return std::copysign(o, v);
                      };
                      l[i] = ch[0].process(a, true, shape);
                      r[i] = ch[1].process(b, true, shape);
                  }
              });
}

// The earlier, lighter limiter design (four points per sample from 12 taps),
// written plainly: a yardstick only, since the limiter now reads eight exact
// and four meter-style points per sample.
void BM_NaiveLimiter(benchmark::State& state)
{
    const int e = 96;
    float coef[4][12];
    for (int p = 0; p < 4; ++p)
    {
        double c[12], sum = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            const double x = p / 4.0 - 6.0 + k;
            const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            c[k] = sinc * (0.42 + 0.5 * std::cos(M_PI * x / 6.0) + 0.08 * std::cos(2.0 * M_PI * x / 6.0));
            sum += c[k];
        }
        for (int k = 0; k < 12; ++k)
            coef[p][k] = static_cast<float>(c[k] / sum);
    }
    float hist[2][12] = {};
    int hi = 0;
    std::vector<float> dl(e + 7, 0.0f), dr(e + 7, 0.0f), need(e + 1, 1.0f), avg(e + 1, 1.0f);
    double avgSum = e + 1;
    int di = 0, gi = 0;
    float g = 1.0f;
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f), thr = 0.995f * ceiling;
    const float rel = 1.0f - std::exp(-1.0f / (0.08f * 48000.0f));
    runStereo(state,
              [&](float* l, float* r, int n)
              {
                  for (int i = 0; i < n; ++i)
                  {
                      const float x[2] = { 3.0f * l[i], 3.0f * r[i] };
                      dl[di] = x[0];
                      dr[di] = x[1];
                      hi = (hi + 1) % 12;
                      float tp = 0.0f;
                      for (int c = 0; c < 2; ++c)
                      {
                          hist[c][hi] = x[c];
                          for (int p = 0; p < 4; ++p)
                          {
                              float acc = 0.0f;
                              for (int k = 0; k < 12; ++k)
                                  acc += coef[p][k] * hist[c][(hi - k + 12) % 12];
                              tp = std::max(tp, std::fabs(acc));
                          }
                      }
                      need[gi] = tp > thr ? thr / tp : 1.0f;
                      float m = 1.0f;
                      for (float v : need)
                          m = std::min(m, v);
                      avgSum += m - avg[gi];
                      avg[gi] = m;
                      di = (di + 1) % (e + 7);
                      g = (1.0f - g) * rel + g;
                      g = std::min(g, static_cast<float>(avgSum / (e + 1)));
                      l[i] = std::clamp(g * dl[di], -ceiling, ceiling);
                      r[i] = std::clamp(g * dr[di], -ceiling, ceiling);
                      gi = (gi + 1) % (e + 1);
                  }
              });
}
} // namespace

BENCHMARK(BM_Drive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveDrive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipStage)->ArgName("curve")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveClip)->ArgName("curve")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Limiter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveLimiter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubGenerator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullChain)
    ->ArgNames({ "block", "width" })
    ->ArgsProduct({ { 64, 512 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstBlock)->Iterations(4)->Unit(benchmark::kMillisecond);
