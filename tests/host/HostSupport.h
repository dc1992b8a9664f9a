#pragma once
// Shared by the host tests of both plug-in formats.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
// The bundle directory, without the ".." the build gives it: JUCE's VST3
// format recognises a bundle by its ".vst3" name.
const juce::String bundlePath = std::filesystem::weakly_canonical(ZUK_VST3_PATH).string();

inline juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat f;
    return f;
}

inline const juce::PluginDescription& description()
{
    static const juce::PluginDescription desc = []
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format().findAllTypesForFile(found, bundlePath);
        return found.size() == 1 ? *found[0] : juce::PluginDescription();
    }();
    return desc;
}

inline std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto instance = format().createInstanceFromDescription(description(), rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

inline juce::AudioProcessorParameter* findByName(juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName(1024) == name)
            return param;
    return nullptr;
}

// The plug-in announces a new latency with restartComponent from its own
// message thread; the host applies it on its message thread. Pump the host's
// loop until the value arrives (or give up after a generous while).
inline int settledLatency(juce::AudioPluginInstance& p, int expected)
{
    for (int i = 0; i < 500 && p.getLatencySamples() != expected; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return p.getLatencySamples();
}

// Drums as a host plays them: a falling kick every half second, noise hits
// in between, peaking near `level`.
inline void fillDrums(juce::AudioBuffer<float>& block, int64_t start, double rate, float level)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // Noise from the sample's position, whatever the block cut.
        auto h = static_cast<uint32_t>(start + i) * 2654435761u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        const double n = static_cast<double>(h) / 2147483648.0 - 1.0;
        const double t = std::fmod(static_cast<double>(start + i) / rate, 0.5);
        const double ts = std::fmod(t + 0.25, 0.5);
        const double kick = std::exp(-t * 9.0) * std::sin(6.283185307179586 * (50.0 + 60.0 * std::exp(-t * 25.0)) * t);
        const double hit = std::exp(-ts * 30.0) * n;
        for (int c = 0; c < 2; ++c)
            block.setSample(c, i, static_cast<float>(level * (0.7 * kick + 0.3 * hit)));
    }
}

// zuk-render with the given arguments: empty when it succeeded, else why not.
inline juce::String runRender(const juce::StringArray& arguments)
{
    juce::StringArray command { ZUK_RENDER_PATH };
    command.addArray(arguments);
    juce::ChildProcess process;
    if (!process.start(command))
        return "cannot start zuk-render";
    const auto output = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? juce::String() : "zuk-render failed: " + output;
}

inline void writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

inline juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    EXPECT_NE(reader, nullptr) << file.getFullPathName();
    if (reader != nullptr)
    {
        audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    }
    return audio;
}
} // namespace
