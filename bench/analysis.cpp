// Cost of measuring one captured hit per mode, the cost of its heaviest
// step when the measurement is spread, and the worst 64-sample engine block
// while a Snare run analyses hits.
#include "DrumEngine.h"
#include "HitAnalyser.h"
#include "HitFeatures.h"
#include "TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <time.h>

namespace
{
// The engine benchmark and BM_OneHitAnalysis run at this rate; BM_MeasurementSteps takes its rate
// from its argument and passes it to drumHit instead.
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

// CPU time of this thread: a shared machine's preemptions do not count.
double threadCpuUs()
{
    // The thread clock gives seconds and nanoseconds apart; both are brought to microseconds, so 2
    // s and 500 ns become 2000000.5. Only the difference of two readings taken on the same thread
    // means anything.
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1.0e6 + (double) ts.tv_nsec * 1.0e-3;
}

// A kick (falling sine) plus a snare-like noise burst with a body and a ring:
// every feature has something to chew on.
std::vector<float> drumHit(int length, uint32_t seed, double rate = ::rate)
{
    std::vector<float> x((size_t) length);
    // The seed alone decides the noise, so equal arguments give the same hit in every run and
    // figures can be compared.
    testsig::Noise source = testsig::Noise::xorshift(seed);
    double phase = 0.0;
    for (int k = 0; k < length; ++k)
    {
        const double t = k / rate;
        const double noise = source.nextDouble();
        // The kick's frequency falls from 120 Hz towards 50 Hz, so the phase is summed sample by
        // sample. Computing it as frequency times time would bend the pitch, because the frequency
        // itself changes with time.
        phase += twoPi * (50.0 + 70.0 * std::exp(-t / 0.04)) / rate;
        x[(size_t) k] = (float) (0.6 * std::exp(-t / 0.15) * std::sin(phase) + 0.3 * std::exp(-t / 0.05) * noise
                                 + 0.3 * std::exp(-t / 0.04) * std::sin(twoPi * 200.0 * t)
                                 + 0.05 * std::exp(-t / 0.3) * std::sin(twoPi * 700.0 * t));
    }
    return x;
}

// Measures a whole hit in one go: the common features for every mode, then the kick or snare set
// on top. Drums adds nothing, so its figure is the common part alone.
void BM_OneHitAnalysis(benchmark::State& state)
{
    const Mode mode = modeFromIndex((int) state.range(0));
    const int preRoll = (int) (rate * 0.006);
    const int length = (int) (rate * 0.3) + preRoll;
    // Silence fills the pre-roll, so the onset sits exactly at index preRoll, 288 samples in at 48
    // kHz. The hit fills the remaining 0.3 s.
    std::vector<float> capture((size_t) preRoll, 0.0f);
    const auto hit = drumHit(length - preRoll, 5);
    capture.insert(capture.end(), hit.begin(), hit.end());
    // Both channels point at the same mono buffer, so the vector must stay alive and keep its size
    // while the view is in use.
    const HitCapture view { capture.data(), capture.data(), length, preRoll };
    auto fft = std::make_unique<AnalysisFft>();

    for (auto _ : state)
    {
        CommonFeatures c = commonFeatures(*fft, view, rate);
        benchmark::DoNotOptimize(c);
        if (mode == Mode::kick)
        {
            KickFeatures k = kickFeatures(*fft, view, rate);
            benchmark::DoNotOptimize(k);
        }
        else if (mode == Mode::snare)
        {
            SnareFeatures s = snareFeatures(*fft, view, rate);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetLabel(mode == Mode::kick ? "kick" : mode == Mode::snare ? "snare" : "drums");
}
BENCHMARK(BM_OneHitAnalysis)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The spread measurement of one long hit: its number of steps and the CPU
// time of its heaviest step (each step's least time over the iterations, so
// that interrupts on a busy machine do not count).
void BM_MeasurementSteps(benchmark::State& state)
{
    const double hitRate = (double) state.range(0);
    const Mode mode = modeFromIndex((int) state.range(1));
    const int preRoll = (int) (hitRate * 0.006);
    const int length = (int) (hitRate * 0.3) + preRoll;
    std::vector<float> capture((size_t) preRoll, 0.0f);
    const auto hit = drumHit(length - preRoll, 5, hitRate);
    capture.insert(capture.end(), hit.begin(), hit.end());
    const HitCapture view { capture.data(), capture.data(), length, preRoll };
    // The sets are bit flags joined into one mask, matching the choice of features in
    // BM_OneHitAnalysis.
    const int sets = HitMeasurement::commonSet | (mode == Mode::kick ? HitMeasurement::kickSet : 0)
        | (mode == Mode::snare ? HitMeasurement::snareSet : 0);
    auto fft = std::make_unique<AnalysisFft>();
    auto m = std::make_unique<HitMeasurement>();
    std::vector<double> least;
    for (auto _ : state)
    {
        // Starting the measurement lies outside the per-step CPU readings, though the benchmark's
        // own time per iteration includes it.
        m->begin(view, sets, hitRate);
        size_t step = 0;
        // The number of steps is not known beforehand: the loop runs until step() reports the end,
        // and the step that finishes the measurement is timed as well.
        for (bool done = false; !done; ++step)
        {
            const double t0 = threadCpuUs();
            done = m->step(*fft);
            const double us = threadCpuUs() - t0;
            // The first iteration adds one entry per step and later ones only lower them. A step
            // timed at 40, 35 and 90 us keeps 35.
            if (step >= least.size())
                least.push_back(us);
            least[step] = std::min(least[step], us);
        }
    }
    // The list cannot be empty here, since each iteration takes at least one step. The distance
    // from its start is the index of the heaviest step.
    const auto heaviest = std::max_element(least.begin(), least.end());
    state.counters["steps"] = (double) least.size();
    state.counters["heaviest_step"] = (double) (heaviest - least.begin());
    state.counters["heaviest_step_us"] = *heaviest;
    state.SetLabel(mode == Mode::kick ? "kick" : mode == Mode::snare ? "snare" : "drums");
}
BENCHMARK(BM_MeasurementSteps)->ArgsProduct({ { 44100, 96000, 384000 }, { 0, 1, 2 } })->Unit(benchmark::kMicrosecond);

void BM_EngineWorstBlockDuringSnareRun(benchmark::State& state)
{
    constexpr int blockSize = 64;
    // 64 samples at 48 kHz last about 1333 us, the time the engine has for one block.
    const double deadlineUs = blockSize / rate * 1.0e6;
    // Ten seconds of snare hits every 250 ms.
    const int total = (int) (rate * 10.0);
    std::vector<float> input((size_t) total, 0.0f);
    const int spacing = (int) (rate * 0.25);
    // Hits are laid end to end, 12000 samples each, which makes 40 in ten seconds. Each gets its
    // own seed, so their noise differs.
    for (int at = 0, n = 0; at + spacing <= total; at += spacing, ++n)
    {
        const auto hit = drumHit(spacing, 100u + (uint32_t) n);
        std::copy(hit.begin(), hit.end(), input.begin() + at);
    }

    auto engine = std::make_unique<DrumEngine>();
    engine->prepare(rate);
    std::vector<float> left((size_t) blockSize), right((size_t) blockSize);
    double worstUs = 0.0, worstCpuUs = 0.0, sumUs = 0.0;
    int64_t blocks = 0;
    int hits = 0;

    for (auto _ : state)
    {
        // Each iteration prepares the engine again and only then starts the Snare run, before any
        // audio is fed.
        engine->prepare(rate);
        engine->analyser().start(Mode::snare);
        for (int at = 0; at + blockSize <= total; at += blockSize)
        {
            // Both channels are refilled for each block, before the clocks are read, so the
            // copying is not counted in the block's time.
            std::copy(input.begin() + at, input.begin() + at + blockSize, left.begin());
            std::copy(input.begin() + at, input.begin() + at + blockSize, right.begin());
            // The CPU readings enclose the wall clock readings, so the wall time does not include
            // the cost of the thread clock calls.
            const double c0 = threadCpuUs();
            const auto t0 = std::chrono::steady_clock::now();
            engine->process(left.data(), right.data(), blockSize);
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = threadCpuUs();
            const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            // These are maxima over all blocks of all iterations, not least times as in
            // BM_MeasurementSteps, so one preemption can set the wall clock figure. The CPU figure
            // leaves out time spent off the core.
            worstUs = std::max(worstUs, us);
            worstCpuUs = std::max(worstCpuUs, c1 - c0);
            sumUs += us;
            ++blocks;
        }
        // Overwritten each time, so the counter shows the hits of the last iteration, not a sum.
        hits = engine->analyser().getHitCount();
    }
    state.counters["hits"] = hits;
    state.counters["worst_block_us"] = worstUs;
    state.counters["mean_block_us"] = sumUs / (double) std::max<int64_t>(1, blocks);
    // A ratio of 1 means the block used its whole deadline; 400 us would give 0.3.
    state.counters["worst_of_deadline"] = worstUs / deadlineUs;
    state.counters["worst_block_cpu_us"] = worstCpuUs;
    state.counters["worst_cpu_of_deadline"] = worstCpuUs / deadlineUs;
}
// One iteration already covers 7500 blocks, so the count is fixed at three instead of being left
// to the library.
BENCHMARK(BM_EngineWorstBlockDuringSnareRun)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
