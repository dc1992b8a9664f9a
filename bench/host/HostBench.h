#pragma once
// What the host benchmarks share: the built bundle as JUCE's VST3 hosting
// loads it, a synthetic drum part, and thread CPU time.

#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>

namespace hostbench
{
constexpr double twoPi = 6.283185307179586476925286766559;

inline double threadCpuUs()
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

inline Part drumPart(double rate, double seconds = 8.0)
{
    const auto n = static_cast<size_t>(seconds * rate);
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

// A recorded part from a stereo WAV file at the given rate, looped to the
// length; empty when the file cannot be read or has another rate.
inline Part filePart(const std::string& path, double rate, double seconds = 8.0)
{
    Part p;
    SF_INFO info {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return p;
    std::vector<float> frames;
    if (info.samplerate == static_cast<int>(rate) && info.channels >= 1 && info.channels <= 2 && info.frames > 0
        && info.frames < (1 << 26))
    {
        frames.resize(static_cast<size_t>(info.frames * info.channels));
        if (sf_readf_float(f, frames.data(), info.frames) != info.frames)
            frames.clear();
    }
    sf_close(f);
    if (frames.empty())
        return p;
    const auto length = static_cast<size_t>(info.frames);
    const auto channels = static_cast<size_t>(info.channels);
    const auto n = static_cast<size_t>(seconds * rate);
    p.left.resize(n);
    p.right.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t k = (i % length) * channels;
        p.left[i] = frames[k];
        p.right[i] = frames[k + channels - 1];
    }
    return p;
}

inline juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat f;
    return f;
}

inline juce::PluginDescription describe(const std::string& bundle)
{
    // JUCE's VST3 format recognises a bundle by its ".vst3" name, so the
    // path loses its "..".
    const juce::String path = std::filesystem::weakly_canonical(bundle).string();
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile(found, path);
    return found.size() == 1 ? *found[0] : juce::PluginDescription();
}

// ZUK_BUNDLE names another bundle to measure instead of the built one.
inline const juce::PluginDescription& description()
{
    static const juce::PluginDescription desc = []
    {
        const char* other = std::getenv("ZUK_BUNDLE");
        return describe(other != nullptr ? other : ZUK_VST3_PATH);
    }();
    return desc;
}

// ZUK_BEFORE names a second bundle (a copy of an earlier build, say) that
// the benchmarks measure alongside, alternating with the first, so both
// figures come from the same run under the same load. Empty when not set.
// On Linux the bundle must keep its name, ZUK.vst3 (JUCE loads
// Contents/x86_64-linux/<name>.so): copy it into a folder of its own.
inline const juce::PluginDescription& beforeDescription()
{
    static const juce::PluginDescription desc = []
    {
        const char* before = std::getenv("ZUK_BEFORE");
        return before != nullptr && *before != 0 ? describe(before) : juce::PluginDescription();
    }();
    return desc;
}

// Parameters set by name to a normalised value before the instance is prepared.
struct Setting
{
    const char* name;
    float value;
};

// Macros run from -100 % to +100 %: normalised 1 is +100 %.
inline const std::vector<Setting>& fullKickChain()
{
    static const std::vector<Setting> settings {
        { "Kick Punch", 1.0f }, { "Kick Sub", 1.0f }, { "Kick Click", 1.0f }, { "Kick Drive", 1.0f }, { "Clip", 1.0f }
    };
    return settings;
}

// Sets the mode (0 Kick, 1 Snare, 2 Drums) and the named parameters.
inline void applySettings(juce::AudioPluginInstance& p, int mode, const std::vector<Setting>& settings)
{
    for (auto* param : p.getParameters())
    {
        if (param->getName(64) == "Mode")
            param->setValueNotifyingHost(static_cast<float>(mode) / 2.0f);
        for (const auto& s : settings)
            if (param->getName(64) == s.name)
                param->setValueNotifyingHost(s.value);
    }
}
} // namespace hostbench
