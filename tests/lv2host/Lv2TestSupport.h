#pragma once
// Shared by the lilv host tests: the world that holds the built bundle,
// playing audio through an instance, audio files, the render tool, and the
// learned session the bit-for-bit comparisons start from.

#include "Lv2Host.h"
#include "TestSignals.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv2test
{
inline const std::string pluginUri = "https://brellow.studio/zuk";
inline const std::string bundleDir = std::string(ZUK_ARTEFACTS) + "/LV2/ZUK.lv2";
inline const std::string renderTool = ZUK_RENDER_PATH;

// The latency the plug-in reports at each rate (as the VST3 and JUCE's LV2 hosting read it).
inline constexpr int latencyAt48k = 742;
inline constexpr int latencyAt44k1 = 687;

// One world for the whole run: it knows the built bundle alone.
lv2host::World& world();

// A parameter setting as the render tool takes it ("k1=0.6") and as a
// patch:Set sends it (the plain value).
struct Setting
{
    std::string id;
    std::string toolText; // what follows "id=" on the render tool's command line
    float plainValue;
};
// The IDs of the golden parameter listing in host order, of the given kinds
// ("float", "choice", "bool") or of every kind.
std::vector<std::string> goldenIds(std::initializer_list<const char*> kinds = {});

std::vector<std::string> toolArguments(const std::vector<Setting>& settings);
void sendAll(lv2host::Instance& instance, const std::vector<Setting>& settings);

// Plays `input` and then silence through the instance in blocks of
// `block`, as the render tool does, and returns the output lined up with
// the input by the latency the port reports. `settings` go as patch:Set
// messages before the first block.
testsig::Stereo renderThrough(lv2host::Instance& instance, const testsig::Stereo& input, uint32_t block,
                              const std::vector<Setting>& settings = {});

// Exactly the same samples, bit for bit; otherwise where they first differ.
std::string bitDifference(const testsig::Stereo& a, const testsig::Stereo& b);
bool allFinite(const testsig::Stereo& audio);

// Drum-like material: decaying bursts with a low body every 250 ms (seeded noise).
testsig::Stereo drums(double sampleRate, double seconds, uint32_t seed = 7);

// A new folder under the system's temporary folder, removed with its contents.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// 32-bit float WAV files through libsndfile.
bool writeFloatWav(const std::string& path, const testsig::Stereo& audio, double sampleRate);
std::optional<testsig::Stereo> readWav(const std::string& path);

std::vector<uint8_t> fileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs zuk-render with these arguments; empty on success, else what went wrong.
std::string runRender(const std::vector<std::string>& arguments);

// The render tool's output for `input` with these arguments; empty audio
// (and the reason in `error`) when it failed.
testsig::Stereo renderWithTool(const ScratchFolder& scratch, const testsig::Stereo& input, double sampleRate,
                               const std::vector<std::string>& arguments, std::string& error);

// Four seconds of drums rendered by zuk-render in Kick mode with its
// state saved afterwards: a session that has learned the drums (the Kick
// summary). Restored first, the plug-in plays tuned from its first block.
struct LearnedSession
{
    LearnedSession();
    ScratchFolder scratch;
    std::vector<uint8_t> state; // the processor's bytes, as --state-out writes them
    std::string error;
    std::string statePath() const { return scratch.file("learned.state"); }
};
const LearnedSession& learnedSession();
} // namespace lv2test
