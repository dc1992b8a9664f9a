/*
 * Gives the LV2 tests one shared plug-in world, two ways to render a signal and the means to
 * compare the results. renderThrough feeds audio through a hosted instance in blocks, while
 * renderWithTool writes a WAV, starts the render tool as a child process and reads its output
 * back. A Setting serves both paths, as a plain value for the instance and as text for the tool's
 * command line. Errors come back as strings, where empty means success.
 */
#include "Lv2TestSupport.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// POSIX leaves this declaration to the program; runRender passes it on so the tool inherits the
// environment.
extern char** environ;

namespace lv2test
{
// Built on the first call and then shared, so bundles load once and a URI keeps the same URID
// across instances.
lv2host::World& world()
{
    static lv2host::World w(bundleDir, pluginUri);
    return w;
}

// Returns the second tab-separated column of the rows whose fourth column is one of the kinds; an
// empty list of kinds accepts every row. A file that cannot be opened yields no ids.
std::vector<std::string> goldenIds(std::initializer_list<const char*> kinds)
{
    std::ifstream listing(std::string(ZUK_GOLDEN_DIR) + "/parameters.tsv");
    std::vector<std::string> ids;
    for (std::string line; std::getline(listing, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string index, id, name, kind;
        std::getline(fields, index, '\t');
        std::getline(fields, id, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, kind, '\t');
        if (kinds.size() == 0 || std::any_of(kinds.begin(), kinds.end(), [&](const char* k) { return kind == k; }))
            ids.push_back(id);
    }
    return ids;
}

// For example, id "dMix" with the text "0" becomes "dMix=0".
std::vector<std::string> toolArguments(const std::vector<Setting>& settings)
{
    std::vector<std::string> arguments;
    for (const auto& s : settings)
        arguments.push_back(s.id + "=" + s.toolText);
    return arguments;
}

void sendAll(lv2host::Instance& instance, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        instance.setParameter(s.id, s.plainValue);
}

// Returns as many samples as went in, with the delay cut off. With 1000 samples, blocks of 256 and
// a latency of 100, the total is 1100: four full blocks, one of 76, and samples 100 to 1099 are
// kept.
testsig::Stereo renderThrough(lv2host::Instance& instance, const testsig::Stereo& input, uint32_t block,
                              const std::vector<Setting>& settings)
{
    sendAll(instance, settings);
    const size_t length = input.size();
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    testsig::Stereo all;
    // The latency is known once the first block has run; the render tool's
    // cut is the same: whole blocks, the last one short.
    for (size_t pos = 0;;)
    {
        // A fresh instance reports -1, so its first block is always full; an instance that has run
        // before is limited from the start.
        size_t count = block;
        if (instance.latency() >= 0)
        {
            const size_t total = length + static_cast<size_t>(instance.latency());
            if (pos >= total)
                break;
            count = std::min<size_t>(block, total - pos);
        }
        // Past the end of the input, silence pushes the delayed tail out of the plug-in.
        for (size_t i = 0; i < count; ++i)
        {
            inL[i] = pos + i < length ? input.l[pos + i] : 0.0f;
            inR[i] = pos + i < length ? input.r[pos + i] : 0.0f;
        }
        instance.run(inL.data(), inR.data(), outL.data(), outR.data(), static_cast<uint32_t>(count));
        // Also what ends the loop for a plug-in without a latency port, because the total length
        // would never become known.
        if (!instance.error().empty() || instance.latency() < 0)
            return testsig::Stereo();
        all.l.insert(all.l.end(), outL.begin(), outL.begin() + static_cast<std::ptrdiff_t>(count));
        all.r.insert(all.r.end(), outR.begin(), outR.begin() + static_cast<std::ptrdiff_t>(count));
        pos += count;
    }
    const auto latency = static_cast<std::ptrdiff_t>(instance.latency());
    testsig::Stereo out;
    out.l.assign(all.l.begin() + latency, all.l.begin() + latency + static_cast<std::ptrdiff_t>(length));
    out.r.assign(all.r.begin() + latency, all.r.begin() + latency + static_cast<std::ptrdiff_t>(length));
    return out;
}

// Empty means identical; otherwise the text names the first difference, channel 0 being searched
// before channel 1.
std::string bitDifference(const testsig::Stereo& a, const testsig::Stereo& b)
{
    if (a.l.size() != b.l.size() || a.r.size() != b.r.size())
        return "lengths differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " samples";
    const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = { { &a.l, &b.l },
                                                                                         { &a.r, &b.r } };
    for (int c = 0; c < 2; ++c)
    {
        const auto& x = *channels[c].first;
        const auto& y = *channels[c].second;
        // Compares bits rather than values: 0.0 and -0.0 count as different, and a NaN equals one
        // with the same bits, where == would say the opposite on both counts.
        for (size_t i = 0; i < x.size(); ++i)
            if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0)
            {
                std::ostringstream s;
                // Nine significant digits are enough to tell any two different floats apart.
                s.precision(9);
                s << "channel " << c << " sample " << i << ": " << x[i] << " and " << y[i];
                return s.str();
            }
    }
    return {};
}

bool allFinite(const testsig::Stereo& audio)
{
    const auto finite = [](float x) { return std::isfinite(x); };
    return std::all_of(audio.l.begin(), audio.l.end(), finite) && std::all_of(audio.r.begin(), audio.r.end(), finite);
}

testsig::Stereo drums(double sampleRate, double seconds, uint32_t seed)
{
    return testsig::drumStream(sampleRate, static_cast<size_t>(testsig::samples(sampleRate, seconds)), seed);
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the X's in place and creates the folder. If it fails, dir stays empty and
    // the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "zuk-lv2host-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        dir = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error code keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ignored);
}

bool writeFloatWav(const std::string& path, const testsig::Stereo& audio, double sampleRate)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // WAV frames are interleaved: sample i goes left to 2i and right to 2i + 1.
    std::vector<float> frames(audio.size() * 2);
    for (size_t i = 0; i < audio.size(); ++i)
    {
        frames[2 * i] = audio.l[i];
        frames[2 * i + 1] = audio.r[i];
    }
    const auto written = sf_writef_float(file, frames.data(), static_cast<sf_count_t>(audio.size()));
    // sf_close stands first so that it runs even after a short write.
    return sf_close(file) == 0 && written == static_cast<sf_count_t>(audio.size());
}

// Gives nothing when the file cannot be opened, is not stereo or ends before the length its header
// states.
std::optional<testsig::Stereo> readWav(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return std::nullopt;
    if (info.channels != 2)
    {
        sf_close(file);
        return std::nullopt;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    const auto read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    if (read != info.frames)
        return std::nullopt;
    testsig::Stereo audio(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < audio.size(); ++i)
    {
        audio.l[i] = frames[2 * i];
        audio.r[i] = frames[2 * i + 1];
    }
    return audio;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Runs the tool to its end and returns an empty string on exit code 0, otherwise a message
// including what the tool printed.
std::string runRender(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { renderTool };
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of command, which must not change until the child has
    // been started.
    for (auto& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The tool's messages come back through a pipe, for the report when it fails.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "cannot make a pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, renderTool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading, or the loop below would never
    // see the end of the stream.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    // Drained before waiting: a child that fills the pipe blocks until someone reads, and would
    // never exit.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    // Checked only now so that both pipe ends are closed on this path too.
    if (spawned != 0)
        return "cannot start " + renderTool;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return "lost " + renderTool;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    // This is the raw wait status, so on Linux exit code 1 shows as 256.
    return "zuk-render failed (status " + std::to_string(status) + "): " + output;
}

testsig::Stereo renderWithTool(const ScratchFolder& scratch, const testsig::Stereo& input, double sampleRate,
                               const std::vector<std::string>& arguments, std::string& error)
{
    // Counts across the whole process, so repeated calls on one folder do not overwrite each
    // other's files.
    static int serial = 0;
    const auto name = std::to_string(++serial);
    const auto in = scratch.file("in-" + name + ".wav");
    const auto out = scratch.file("out-" + name + ".wav");
    if (!writeFloatWav(in, input, sampleRate))
    {
        error = "cannot write " + in;
        return testsig::Stereo();
    }
    std::vector<std::string> command { in, out };
    command.insert(command.end(), arguments.begin(), arguments.end());
    error = runRender(command);
    if (!error.empty())
        return testsig::Stereo();
    auto audio = readWav(out);
    if (!audio)
    {
        error = "cannot read " + out;
        return testsig::Stereo();
    }
    return *audio;
}

// Renders four seconds of drums with the tool and keeps the state file it writes. The bytes are
// read only after a successful run, so a failure leaves state unfilled and the reason in error.
LearnedSession::LearnedSession()
{
    const auto in = scratch.file("learn-in.wav");
    if (!writeFloatWav(in, drums(48000.0, 4.0), 48000.0))
        error = "cannot write " + in;
    else
        error = runRender({ in, scratch.file("learn-out.wav"), "mode=Kick", "k1=0.5", "k2=0.6", "k5=0.3", "clip=0.25",
                            "--state-out", statePath() });
    if (error.empty())
        state = fileBytes(statePath());
}

// The render happens once, on the first call, and later callers share its result.
const LearnedSession& learnedSession()
{
    static const LearnedSession session;
    return session;
}
} // namespace lv2test
