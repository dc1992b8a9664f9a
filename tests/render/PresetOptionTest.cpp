// zuk-render --preset: factory presets by name, VST3 preset files, and the
// files it must refuse without rendering anything.

#include "ScratchDir.h"
#include "AudioFile.h"
#include "FactoryPresets.h"
#include "PresetOption.h"
#include "RenderCommand.h"
#include "StateContainer.h"
#include "Vst3PresetFile.h"
#include "ZUKProcessor.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace
{
// Each test gets a scratch directory of its own. Files go in through write() or writeDrums(), the
// loader or the render command runs on their paths, and readBack() fetches what was rendered.
class PresetFiles : public ::testing::Test
{
protected:
    ScratchDir scratch { "zuk-preset-test" };
    // Members are initialised in the order they are declared, so scratch has to stay above this
    // line.
    const juce::File dir = scratch.get();

    void SetUp() override { ASSERT_TRUE(scratch.isReady()); }

    // Returns the full path as text because both the loader and the command line take a string.
    // The check is an EXPECT since gtest's ASSERT macros only work in functions returning void.
    juce::String write(const char* name, const juce::MemoryBlock& data) const
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
        return file.getFullPathName();
    }

    static int render(juce::StringArray args) { return runRenderCommand(args); }

    // Kick-like hits, two seconds at 48 kHz.
    juce::String writeDrums() const
    {
        juce::AudioBuffer<float> audio(2, 96000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // The remainder is taken on the whole sample number, so t restarts at 0 every 24000
            // samples. The 96000 samples therefore hold four hits, at 0, 0.5, 1 and 1.5 s.
            const double t = (i % 24000) / 48000.0;
            // The frequency term falls from 130 towards 50 as t grows. At t = 0 the sine is 0, so
            // each hit starts from silence, and the level stays within 0.6.
            const auto x = static_cast<float>(0.6 * std::exp(-t * 9.0)
                                              * std::sin(6.283185307 * (50.0 + 80.0 * std::exp(-t * 30.0)) * t));
            audio.setSample(0, i, x);
            audio.setSample(1, i, x);
        }
        // Float samples keep the input from being rounded to a fixed bit depth before the render
        // reads it.
        const auto file = dir.getChildFile("in.wav");
        EXPECT_EQ(AudioFile::write(file, audio, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT), juce::String());
        return file.getFullPathName();
    }

    static juce::AudioBuffer<float> readBack(const juce::String& path)
    {
        AudioFile::Audio audio;
        EXPECT_EQ(AudioFile::read(juce::File(path), audio), juce::String());
        return audio.samples;
    }
};

const FactoryPreset& tightKick()
{
    const auto* preset = findFactoryPreset("Tight Kick");
    EXPECT_NE(preset, nullptr);
    return *preset;
}

juce::MemoryBlock tightKickState()
{
    // The processor is needed only for its parameters. The state is returned by value and outlives
    // it.
    ZUKProcessor p;
    return factoryPresetState(tightKick(), p.parameters);
}
} // namespace

TEST_F(PresetFiles, NamesAndFilesGiveTheFactoryState)
{
    juce::MemoryBlock state;
    // Stray spaces and mixed case must still find the preset.
    EXPECT_EQ(loadPresetOption("  tight KICK ", state), juce::String());
    EXPECT_EQ(state, tightKickState());

    const auto file = write("Tight Kick.vstpreset", Vst3PresetFile::write(tightKickState()));
    // The block still holds the result of the lookup by name, so this load has to replace the
    // contents; appending would break the comparison below.
    EXPECT_EQ(loadPresetOption(file, state), juce::String());
    EXPECT_EQ(state, tightKickState());

    const auto list = listPresets();
    for (const auto& preset : factoryPresets())
        EXPECT_TRUE(list.contains(preset.name)) << preset.name;
}

TEST_F(PresetFiles, MissingTruncatedAndForeignFilesAreRefused)
{
    const auto good = Vst3PresetFile::write(tightKickState());
    juce::MemoryBlock foreignClass = good;
    // Overwrites bytes 8 to 39, the class ID in the header, and leaves the length and all other
    // bytes as they were, so only the ID can cause the refusal.
    foreignClass.copyFrom("00000000000000000000000000000000", 8, 32);

    // The write() calls run while the table is built, so the files exist before the loop starts.
    // "head" stops at byte 20, inside the class ID, and "cut" lacks only its last 30 bytes. The
    // last two are well-formed preset files around the wrong contents: a state with another root
    // tag, and four bytes that are no state.
    const std::pair<juce::String, const char*> cases[] = {
        { dir.getChildFile("missing.vstpreset").getFullPathName(), "no factory preset or preset file" },
        { "Not A Preset Name", "no factory preset or preset file" },
        { write("cut.vstpreset", juce::MemoryBlock(good.getData(), good.getSize() - 30)), "truncated" },
        { write("head.vstpreset", juce::MemoryBlock(good.getData(), 20)), "truncated" },
        { write("other.vstpreset", foreignClass), "another plug-in" },
        { write("text.vstpreset", juce::MemoryBlock("<ZUK/>", 6)), "not a VST3 preset" },
        { write("alien.vstpreset",
                Vst3PresetFile::write(stateContainer("<OTHER><PARAM id=\"k1\" value=\"1\"/></OTHER>"))),
          "holds no ZUK! state" },
        { write("junk.vstpreset", Vst3PresetFile::write(juce::MemoryBlock("junk", 4))), "holds no ZUK! state" },
    };
    for (const auto& [argument, message] : cases)
    {
        // Starts with contents so that the check below proves a failed load empties the block
        // instead of leaving the old state in it.
        juce::MemoryBlock state("left over", 9);
        const auto error = loadPresetOption(argument, state);
        EXPECT_TRUE(error.contains(message)) << argument << ": \"" << error << "\"";
        EXPECT_TRUE(state.isEmpty()) << argument;
    }
}

TEST_F(PresetFiles, PresetRenderEqualsItsSettingsAndFailuresWriteNothing)
{
    const auto in = writeDrums();
    const auto byPreset = dir.getChildFile("preset.wav").getFullPathName();
    const auto bySettings = dir.getChildFile("settings.wav").getFullPathName();
    ASSERT_EQ(render({ in, byPreset, "--preset", "Tight Kick" }), 0);

    juce::StringArray settings { in, bySettings, "mode=0" };
    // Each value passes through text on its way to the command, so the match below also needs the
    // printed number to parse back to the same setting.
    for (const auto& [id, value] : tightKick().values)
        settings.add(juce::String(id) + "=" + juce::String(value));
    ASSERT_EQ(render(settings), 0);

    const auto a = readBack(byPreset);
    const auto b = readBack(bySettings);
    // Must hold before the comparison, which takes its byte count from the first buffer alone.
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                              sizeof(float) * static_cast<size_t>(a.getNumSamples())),
                  0);

    // A preset file from a file manager's "preset" folder works the same.
    const auto presetFile = write("Tight Kick.vstpreset", Vst3PresetFile::write(tightKickState()));
    const auto byFile = dir.getChildFile("file.wav").getFullPathName();
    // The option and its value are joined by "=" here, while the render above passed them as two
    // words.
    ASSERT_EQ(render({ in, byFile, "--preset=" + presetFile }), 0);
    const auto f = readBack(byFile);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a.getReadPointer(c), f.getReadPointer(c),
                              sizeof(float) * static_cast<size_t>(a.getNumSamples())),
                  0);

    // All the refused runs share this output path, so the single check at the end covers every one
    // of them.
    const auto refused = dir.getChildFile("refused.wav");
    // Sixty bytes reach past the class ID, which ends at byte 40, but not to the end of the file.
    const auto cut = write("cut.vstpreset", juce::MemoryBlock(Vst3PresetFile::write(tightKickState()).getData(), 60));
    EXPECT_EQ(render({ in, refused.getFullPathName(), "--preset", cut }), 1);
    EXPECT_EQ(render({ in, refused.getFullPathName(), "--preset", "Nonexistent" }), 1);
    EXPECT_EQ(render({ in, refused.getFullPathName(), "--preset", "Tight Kick", "--state-in", presetFile }), 1);
    // The option is the last word, with no value after it.
    EXPECT_EQ(render({ in, refused.getFullPathName(), "--preset" }), 1);
    EXPECT_FALSE(refused.exists());
}
