// The worst block of the built bundle during an analysis run, hosted the way
// a DAW hosts it (JUCE's VST3 hosting), at small buffers.
//
// A fresh instance has no summary, so it starts a run at the first 100 ms
// mark of audio that carried signal (decided on the audio thread); the run
// then analyses every hit of a synthetic drum part in the chosen mode with
// the default macros. Each block is timed in thread CPU time, so preemption
// does not count; a shared virtual machine still adds stolen time and
// interrupts at random, so the same run is repeated and every block keeps
// its least time over the repeats: a cost that belongs to the block (a hit
// being measured in it) shows in every repeat, a disturbance does not.
// BM_FullKickChain is the same, at 48 kHz in 256-sample blocks, with the
// heaviest Kick setting engaged (Punch, Sub, Click and Drive at 100 %, Clip
// at 100 %); it also reports the real-time factor: seconds of audio per CPU
// second of processBlock over the whole run, analysis included.
// Counters:
//   realtime     (BM_FullKickChain) audio seconds per CPU second, least times
//   worst_us       the worst block, each block's least time over the runs
//   worst_block    where it falls: 0 is the first block after prepare
//   first_us       the first block after prepare, least time over the runs
//   of_deadline    worst_us against the block's deadline (block / rate)
//   mean_us        the average block, from the same least times
//   raw_worst_us   the worst block as timed, disturbances included
//   hits           hits in the saved summary after a run (proof the run ran)

#include "HostBench.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <time.h>

namespace
{
constexpr double partSeconds = 8.0;
constexpr int runsPerCase = 5;
using namespace hostbench;

// Hits in the saved summary of the mode, or -1 if there is none. A hosted
// VST3 wraps the plug-in's own blob: its "IComponent" element holds it.
int savedHits(juce::AudioPluginInstance& p, int mode)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    const auto outer = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    const auto* component = outer != nullptr ? outer->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock inner;
    if (component == nullptr || !inner.fromBase64Encoding(component->getAllSubText()))
        return -1;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(inner.getData(), static_cast<int>(inner.getSize()));
    const auto* child = xml != nullptr ? xml->getChildByName("Analysis" + juce::String(mode)) : nullptr;
    juce::MemoryBlock bytes;
    if (child == nullptr || !bytes.fromBase64Encoding(child->getStringAttribute("data")) || bytes.getSize() != 200)
        return -1;
    int32_t hits = 0;
    std::memcpy(&hits, static_cast<const char*>(bytes.getData()) + 12, sizeof(hits));
    return hits;
}

struct RunResult
{
    std::vector<double> blockUs;
    int hits = -1;
};

RunResult oneRun(const Part& part, double rate, int block, int mode, const std::vector<Setting>& settings,
                 juce::String& error)
{
    RunResult result;
    auto p = format().createInstanceFromDescription(description(), rate, block, error);
    if (p == nullptr)
        return result;
    applySettings(*p, mode, settings);
    p->setNonRealtime(false);
    p->prepareToPlay(rate, block);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto feed = [&](size_t at)
    {
        for (int i = 0; i < block; ++i)
        {
            const size_t k = (at + static_cast<size_t>(i)) % part.left.size();
            buffer.setSample(0, i, part.left[k]);
            buffer.setSample(1, i, part.right[k]);
        }
    };

    // Signal first: the run starts at the first 100 ms mark, early in the
    // timed blocks. The first block after prepare is timed too: whatever
    // prepare left untouched costs there.
    const size_t total = part.left.size();
    result.blockUs.reserve(total / static_cast<size_t>(block) + 1);
    feed(0);
    const double first = threadCpuUs();
    p->processBlock(buffer, midi);
    result.blockUs.push_back(threadCpuUs() - first);
    for (size_t at = 0; at + static_cast<size_t>(block) <= total; at += static_cast<size_t>(block))
    {
        feed(at);
        const double t0 = threadCpuUs();
        p->processBlock(buffer, midi);
        result.blockUs.push_back(threadCpuUs() - t0);
    }
    result.hits = savedHits(*p, mode);
    p->releaseResources();
    return result;
}

// Runs the case runsPerCase times and sets the counters; false when the
// bundle cannot be loaded.
bool measureRuns(benchmark::State& state, double rate, int block, int mode, const std::vector<Setting>& settings)
{
    const Part part = drumPart(rate, partSeconds);
    std::vector<double> least;
    double rawWorst = 0.0;
    int hits = -1;

    for (auto _ : state)
    {
        for (int r = 0; r < runsPerCase; ++r)
        {
            juce::String error;
            const RunResult run = oneRun(part, rate, block, mode, settings, error);
            if (run.blockUs.empty())
            {
                state.SkipWithError(("cannot load the bundle: " + error).toRawUTF8());
                return false;
            }
            if (least.empty())
                least = run.blockUs;
            for (size_t i = 0; i < least.size(); ++i)
            {
                least[i] = std::min(least[i], run.blockUs[i]);
                rawWorst = std::max(rawWorst, run.blockUs[i]);
            }
            hits = run.hits;
        }
    }
    const auto worstAt = std::max_element(least.begin(), least.end());
    const double worst = *worstAt;
    double sum = 0.0;
    for (double us : least)
        sum += us;
    state.counters["worst_us"] = worst;
    state.counters["worst_block"] = static_cast<double>(worstAt - least.begin());
    state.counters["first_us"] = least.front();
    state.counters["of_deadline"] = worst / (block / rate * 1.0e6);
    state.counters["mean_us"] = sum / static_cast<double>(least.size());
    state.counters["raw_worst_us"] = rawWorst;
    state.counters["hits"] = hits;
    state.counters["realtime"] = static_cast<double>(least.size()) * block / rate / (sum * 1.0e-6);
    state.SetLabel(mode == 0 ? "Kick" : mode == 1 ? "Snare" : "Drums");
    return true;
}

void BM_WorstBlockDuringAnalysisRun(benchmark::State& state)
{
    measureRuns(state, static_cast<double>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<int>(state.range(2)), {});
}

void BM_FullKickChain(benchmark::State& state)
{
    measureRuns(state, 48000.0, static_cast<int>(state.range(0)), 0, fullKickChain());
}
BENCHMARK(BM_FullKickChain)->ArgName("block")->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WorstBlockDuringAnalysisRun)
    ->ArgNames({ "rate", "block", "mode" })
    ->ArgsProduct({ { 44100, 48000, 96000 }, { 32, 64 }, { 0, 1, 2 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
