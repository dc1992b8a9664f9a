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
//   of_deadline    worst_us against the block's deadline (block / rate)
//   mean_us        the average block, from the same least times
//   raw_worst_us   the worst block as timed, disturbances included
//   hits           hits in the saved summary after a run (proof the run ran)

#include "TestSignals.h"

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
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double partSeconds = 8.0;
constexpr int runsPerCase = 5;

double threadCpuUs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1.0e6 + static_cast<double>(ts.tv_nsec) * 1.0e-3;
}

// Two bars at 120 BPM repeated: kicks on one and three, snares on two and
// four, closed hats on the eighths, slightly different in each channel.
struct Part
{
    std::vector<float> left, right;
};

Part drumPart(double rate)
{
    const auto n = static_cast<size_t>(partSeconds * rate);
    Part p;
    p.left.assign(n, 0.0f);
    p.right.assign(n, 0.0f);
    testsig::Noise source = testsig::Noise::xorshift(1);
    const auto noise = [&source] { return source.nextDouble(); };
    const auto beat = static_cast<size_t>(0.5 * rate);
    for (size_t start = 0; start < n; start += beat / 2)
    {
        const size_t eighth = start / (beat / 2);
        const bool kick = eighth % 4 == 0;
        const bool snare = eighth % 4 == 2;
        double phase = 0.0;
        for (size_t k = 0; k < beat / 2 && start + k < n; ++k)
        {
            const double t = static_cast<double>(k) / rate;
            double l = 0.0, r = 0.0;
            if (kick)
            {
                phase += twoPi * (50.0 + 70.0 * std::exp(-t / 0.03)) / rate;
                const double v = 0.8 * std::exp(-t / 0.12) * std::sin(phase);
                l += v;
                r += v;
            }
            if (snare)
            {
                const double v =
                    0.4 * std::exp(-t / 0.05) * noise() + 0.4 * std::exp(-t / 0.04) * std::sin(twoPi * 190.0 * t);
                l += 0.8 * v;
                r += v;
            }
            const double hat = 0.12 * std::exp(-t / 0.01);
            l += hat * noise();
            r += hat * noise();
            p.left[start + k] = static_cast<float>(l);
            p.right[start + k] = static_cast<float>(r);
        }
    }
    return p;
}

juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat f;
    return f;
}

const juce::PluginDescription& description()
{
    static const juce::PluginDescription desc = []
    {
        // ZUK_BUNDLE names another bundle to compare (a copy of an older
        // build, say). JUCE's VST3 format recognises a bundle by its ".vst3"
        // name, so the path loses its "..".
        const char* other = std::getenv("ZUK_BUNDLE");
        const juce::String path = std::filesystem::weakly_canonical(other != nullptr ? other : ZUK_VST3_PATH).string();
        juce::OwnedArray<juce::PluginDescription> found;
        format().findAllTypesForFile(found, path);
        return found.size() == 1 ? *found[0] : juce::PluginDescription();
    }();
    return desc;
}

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

// Parameters set by name to a normalised value before the instance is prepared.
struct Setting
{
    const char* name;
    float value;
};

RunResult oneRun(const Part& part, double rate, int block, int mode, const std::vector<Setting>& settings,
                 juce::String& error)
{
    RunResult result;
    auto p = format().createInstanceFromDescription(description(), rate, block, error);
    if (p == nullptr)
        return result;
    for (auto* param : p->getParameters())
    {
        if (param->getName(64) == "Mode")
            param->setValueNotifyingHost(static_cast<float>(mode) / 2.0f);
        for (const auto& s : settings)
            if (param->getName(64) == s.name)
                param->setValueNotifyingHost(s.value);
    }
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
    // timed blocks.
    feed(0);
    p->processBlock(buffer, midi);

    const size_t total = part.left.size();
    result.blockUs.reserve(total / static_cast<size_t>(block));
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
    const Part part = drumPart(rate);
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
    const double worst = *std::max_element(least.begin(), least.end());
    double sum = 0.0;
    for (double us : least)
        sum += us;
    state.counters["worst_us"] = worst;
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

// Macros run from -100 % to +100 %: normalised 1 is +100 %.
void BM_FullKickChain(benchmark::State& state)
{
    const std::vector<Setting> fullChain {
        { "Kick Punch", 1.0f }, { "Kick Sub", 1.0f }, { "Kick Click", 1.0f }, { "Kick Drive", 1.0f }, { "Clip", 1.0f }
    };
    measureRuns(state, 48000.0, static_cast<int>(state.range(0)), 0, fullChain);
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
