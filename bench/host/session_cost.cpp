// What an instance costs a session, hosted the way a DAW hosts it (JUCE's
// VST3 hosting of the built bundle) at 48 kHz in 256-sample blocks: the
// same instance playing drums and sitting in digital silence after its
// tails, side by side.
//
// ZUK_DEMO_DRUMS swaps the synthetic part for the demo drums (see drumsFor).
// Cases: the full Kick chain (Punch, Sub, Click and Drive at +100 %, Clip at
// 100 %) and every macro at 0 per mode (set, though 0 is each macro's
// default, so these are also the modes at their defaults). For
// each, a fresh instance (or one that has finished learning: "learned")
// plays the drum part (timed), then 60 s of +0
// (timed only after the tail the instance reports, so the rings have died).
// Each drum block is timed in thread CPU time and keeps its least time over
// the repeats, as in block_deadline; the silence after the tail is timed as
// one span and keeps its least total.
// Counters:
//   drums_rt, silence_rt   real-time factors: audio seconds per CPU second
//   drums_per_core, silence_per_core   instances one core runs in real time
//                          (the same figure: a factor of 80 is 80 instances)
//   silence_pct            a silent block's cost against a drum block's, %
//   silence_net_pct        the same with the clock reads taken out of the
//                          drum blocks (the silence is timed as one span)
//   drums_us, silence_us   the mean block (drums with their clock reads)
//   tail_s                 the tail the instance reports
//   timer_us               two clock reads with nothing between (included
//                          in every block time)
//   before_*               the same figures for the bundle ZUK_BEFORE names
//                          (see HostBench.h), measured in turns with the
//                          built one

#include "HostBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace hostbench;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double drumSeconds = 8.0;
constexpr double silenceSeconds = 60.0;
constexpr int repeats = 5;
constexpr double learnSeconds = 400.0;

struct SessionRun
{
    std::vector<double> drumUs, silenceUs;
    int silentBlocks = 0;
    double tailSeconds = 0.0;
};

// learnFirst: the part loops for longer than an analysis run listens
// (120 s of active audio) before the timed part, so the instance has
// finished learning, as it has in a session after its first two minutes.
SessionRun oneSession(const juce::PluginDescription& bundle, const Part& part, int mode,
                      const std::vector<Setting>& settings, bool learnFirst, juce::String& error)
{
    SessionRun run;
    auto p = format().createInstanceFromDescription(bundle, rate, block, error);
    if (p == nullptr)
        return run;
    applySettings(*p, mode, settings);
    p->setNonRealtime(false);
    p->prepareToPlay(rate, block);
    run.tailSeconds = p->getTailLengthSeconds();

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const size_t total = part.left.size();
    for (int loop = 0; learnFirst && loop < static_cast<int>(learnSeconds / drumSeconds); ++loop)
        for (size_t at = 0; at + static_cast<size_t>(block) <= total; at += static_cast<size_t>(block))
        {
            buffer.copyFrom(0, 0, part.left.data() + at, block);
            buffer.copyFrom(1, 0, part.right.data() + at, block);
            p->processBlock(buffer, midi);
        }
    for (size_t at = 0; at + static_cast<size_t>(block) <= total; at += static_cast<size_t>(block))
    {
        buffer.copyFrom(0, 0, part.left.data() + at, block);
        buffer.copyFrom(1, 0, part.right.data() + at, block);
        const double t0 = threadCpuUs();
        p->processBlock(buffer, midi);
        run.drumUs.push_back(threadCpuUs() - t0);
    }

    // The silence is timed as one span after the tail: a silent block costs
    // less than the two clock reads a per-block time would add to it.
    const int silentBlocks = static_cast<int>(silenceSeconds * rate) / block;
    const int tailBlocks = std::min(silentBlocks - 1, static_cast<int>(std::ceil(run.tailSeconds * rate / block)));
    for (int b = 0; b < tailBlocks; ++b)
    {
        buffer.clear();
        p->processBlock(buffer, midi);
    }
    const double s0 = threadCpuUs();
    for (int b = tailBlocks; b < silentBlocks; ++b)
    {
        buffer.clear();
        p->processBlock(buffer, midi);
    }
    run.silenceUs.push_back(threadCpuUs() - s0);
    run.silentBlocks = silentBlocks - tailBlocks;
    p->releaseResources();
    return run;
}

void keepLeast(std::vector<double>& least, const std::vector<double>& times)
{
    if (least.empty())
        least = times;
    for (size_t i = 0; i < least.size() && i < times.size(); ++i)
        least[i] = std::min(least[i], times[i]);
}

double realtime(const std::vector<double>& us, int blocks)
{
    double sum = 0.0;
    for (double t : us)
        sum += t;
    return static_cast<double>(blocks) * block / rate / (sum * 1.0e-6);
}

double timerUs()
{
    double least = 1.0e9;
    for (int i = 0; i < 1000; ++i)
    {
        const double t0 = threadCpuUs();
        least = std::min(least, threadCpuUs() - t0);
    }
    return least;
}

struct Least
{
    std::vector<double> drums, silence;
    int silentBlocks = 0;
    double tail = 0.0;
};

void setCounters(benchmark::State& state, const Least& least, const char* prefix)
{
    const double drumsRt = realtime(least.drums, static_cast<int>(least.drums.size()));
    const double silenceRt = realtime(least.silence, least.silentBlocks);
    const double timer = timerUs();
    const double blockUs = block / rate * 1.0e6;
    const std::string p = prefix;
    state.counters[p + "drums_rt"] = drumsRt;
    state.counters[p + "silence_rt"] = silenceRt;
    state.counters[p + "silence_pct"] = 100.0 * drumsRt / silenceRt;
    state.counters[p + "silence_net_pct"] = 100.0 * (blockUs / silenceRt) / (blockUs / drumsRt - timer);
    if (*prefix != 0)
        return;
    state.counters["drums_per_core"] = drumsRt;
    state.counters["silence_per_core"] = silenceRt;
    state.counters["silence_us"] = blockUs / silenceRt;
    state.counters["drums_us"] = blockUs / drumsRt;
    state.counters["tail_s"] = least.tail;
    state.counters["timer_us"] = timer;
}

// The drums a case plays: the synthetic part, or with ZUK_DEMO_DRUMS naming
// the folder of the demo drums (`zuk-render --out-dir`), the mode's own
// recording (kick-dry.wav, snare-dry.wav, loop-dry.wav), looped.
Part drumsFor(int mode, std::string& label)
{
    const char* folder = std::getenv("ZUK_DEMO_DRUMS");
    if (folder == nullptr)
        return drumPart(rate, drumSeconds);
    const std::string file = std::string(mode == 0 ? "kick" : mode == 1 ? "snare" : "loop") + "-dry.wav";
    label += ", demo " + file;
    return filePart(std::string(folder) + "/" + file, rate, drumSeconds);
}

void measureSession(benchmark::State& state, int mode, const std::vector<Setting>& settings, bool learnFirst,
                    std::string label)
{
    const Part part = drumsFor(mode, label);
    if (part.left.empty())
    {
        state.SkipWithError("cannot read the demo drums (48 kHz WAV files)");
        return;
    }
    // The built bundle and, when named, the earlier one, taking turns.
    const bool withBefore = beforeDescription().fileOrIdentifier.isNotEmpty();
    Least least[2];
    for (auto _ : state)
    {
        for (int r = 0; r < repeats; ++r)
            for (int b = 0; b < (withBefore ? 2 : 1); ++b)
            {
                juce::String error;
                const SessionRun run =
                    oneSession(b == 0 ? description() : beforeDescription(), part, mode, settings, learnFirst, error);
                if (run.drumUs.empty() || run.silenceUs.empty())
                {
                    state.SkipWithError(("cannot load the bundle: " + error).toRawUTF8());
                    return;
                }
                keepLeast(least[b].drums, run.drumUs);
                keepLeast(least[b].silence, run.silenceUs);
                least[b].silentBlocks = run.silentBlocks;
                least[b].tail = run.tailSeconds;
            }
    }
    setCounters(state, least[0], "");
    if (withBefore)
        setCounters(state, least[1], "before_");
    state.SetLabel(label);
}

const char* modeName(int mode) { return mode == 0 ? "Kick" : mode == 1 ? "Snare" : "Drums"; }

// Every macro of the mode at 0 (normalised 0.5).
std::vector<Setting> macrosOff(int mode)
{
    static const char* const kick[] = { "Kick Punch", "Kick Sub", "Kick Click", "Kick Tight", "Kick Drive" };
    static const char* const snare[] = { "Snare Crack", "Snare Body", "Snare Snap", "Snare Tail", "Snare Drive" };
    static const char* const drums[] = { "Drums Punch", "Drums Glue", "Drums Weight", "Drums Air", "Drums Width" };
    const char* const* names = mode == 0 ? kick : mode == 1 ? snare : drums;
    std::vector<Setting> settings;
    for (int k = 0; k < 5; ++k)
        settings.push_back({ names[k], 0.5f });
    return settings;
}

// Argument: 1 = the instance has finished learning (see oneSession).
void BM_SessionFullKickChain(benchmark::State& state)
{
    measureSession(state, 0, fullKickChain(), state.range(0) != 0, "Kick full chain");
}

void BM_SessionMacrosOff(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    measureSession(state, mode, macrosOff(mode), state.range(1) != 0, std::string(modeName(mode)) + " macros at 0");
}

BENCHMARK(BM_SessionFullKickChain)->ArgName("learned")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionMacrosOff)
    ->ArgNames({ "mode", "learned" })
    ->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })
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
