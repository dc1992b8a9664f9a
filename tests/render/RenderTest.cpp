/*
 * Checks offline rendering at two levels: Render::process and Render::parseSetting called directly
 * on buffers and text, and the whole command run inside the test process on real WAV files. Single
 * impulses at known positions show whether output lines up with input, and bit-exact comparisons
 * show whether two renders are the same. The file tests write their input into a fresh scratch
 * directory, run the command with a list of words, then check its status and read the results
 * back. Status 0 means the render was done and 1 that it was refused.
 */
#include "SameBits.h"
#include "ScratchDir.h"
#include "AudioFile.h"
#include "DemoDrums.h"
#include "StateContainer.h"
#include "RenderCommand.h"
#include "ZUKProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
// Puts the same single sample on every channel; position must be below length.
juce::AudioBuffer<float> impulseAt(int channels, int length, int position, float value = 0.5f)
{
    juce::AudioBuffer<float> b(channels, length);
    // A new JUCE buffer is not zeroed, and any leftover value would upset the search for the first
    // non-zero sample.
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample(c, position, value);
    return b;
}

// Compares with exact zero, so even the faintest output ahead of the impulse counts as an early
// start. A silent channel gives -1, which matches no expected position.
int firstNonZero(const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample(channel, i) != 0.0f)
            return i;
    return -1;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper; the
// calling test carries on.
void writeTestWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // JUCE opens an existing file for writing at its end, so an old file would be added to rather
    // than replaced.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer owns the stream once it has been created. Releasing it any earlier would leak it
    // if creation failed, and not releasing it would delete it twice. The writer's destructor then
    // completes the WAV header as the function returns.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

// Returns the reader's error text, empty on success. The outputs are assigned either way, so look
// at the text before using them.
juce::String readAudio(const juce::File& file, juce::AudioBuffer<float>& audio, double& rate, int& bits)
{
    AudioFile::Audio a;
    const auto error = AudioFile::read(file, a);
    audio = a.samples;
    rate = a.sampleRate;
    bits = a.bitsPerSample;
    return error;
}

class RenderFiles : public ::testing::Test
{
protected:
    ScratchDir scratch { "zuk-render-test" };
    // Reads scratch while the fixture is being built, so it must be declared after it.
    const juce::File dir = scratch.get();

    void SetUp() override { ASSERT_TRUE(scratch.isReady()); }

    static int run(std::initializer_list<juce::String> words)
    {
        juce::StringArray args;
        for (const auto& w : words)
            args.add(w);
        return runRenderCommand(args);
    }
};
} // namespace

TEST(DemoDrums, DeterministicAndWithinFullScale)
{
    const auto first = DemoDrums::all();
    const auto second = DemoDrums::all();
    // Stops here on a wrong count, since the loop indexes the three-entry tables by the size of
    // this list.
    ASSERT_EQ(first.size(), 3u);
    const char* names[] = { "kick", "snare", "loop" };
    const char* modes[] = { "Kick", "Snare", "Drums" };
    for (size_t i = 0; i < first.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(first[i].name, names[i]);
        EXPECT_STREQ(first[i].mode, modes[i]);
        EXPECT_TRUE(sameBits(first[i].audio, second[i].audio));
        EXPECT_EQ(first[i].audio.getNumChannels(), 2);
        // That is more than three seconds at 48 kHz.
        EXPECT_GT(first[i].audio.getNumSamples(), 3 * 48000);
        const float peak = first[i].audio.getMagnitude(0, first[i].audio.getNumSamples());
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(peak, 1.0f);
    }
}

TEST(RenderProcess, OutputLinesUpWithTheInputAndTheTailIsFlushed)
{
    const int length = 12000;
    // The first sample, one inside, and the last, 11999. The last can only appear in the output if
    // the render runs on past the end of its input for as long as the processing delays the sound.
    for (int position : { 0, 3000, length - 1 })
    {
        SCOPED_TRACE(position);
        Render::Stats stats;
        const auto out = Render::process(impulseAt(2, length, position), 48000.0, 512, {}, stats);
        ASSERT_EQ(out.getNumChannels(), 2);
        ASSERT_EQ(out.getNumSamples(), length);
        EXPECT_EQ(firstNonZero(out, 0), position);
        EXPECT_EQ(firstNonZero(out, 1), position);
        // 12000 samples at 48 kHz are 0.25 s.
        EXPECT_NEAR(stats.seconds, length / 48000.0, 1e-12);
        // Exact equality is fine because 0.5 has an exact float value.
        EXPECT_EQ(stats.peakIn, 0.5f);
        EXPECT_GT(stats.peakOut, 0.1f);
    }
}

TEST(RenderProcess, BlockSizeDoesNotChangeTheResult)
{
    auto input = DemoDrums::snare();
    // The last argument keeps the existing samples while the buffer is cut to 20000.
    input.setSize(2, 20000, true);
    // (Not the output gain: it glides in over the first block, whatever its size.)
    const std::vector<Render::Setting> settings { { "mode", 1 }, { "s1", 0.6f }, { "s5", 0.5f }, { "clip", 0.4f } };
    Render::Stats stats;
    const auto reference = Render::process(input, 48000.0, 512, settings, stats);
    // Blocks of one sample, two odd sizes, and one far larger than the reference's 512. Except for
    // size 1, none divides 20000, so the last block is a short one: 20000 = 60 x 333 + 20.
    for (int block : { 1, 31, 333, 4096 })
        EXPECT_TRUE(sameBits(Render::process(input, 48000.0, block, settings, stats), reference)) << block;
}

// --state-in restores through the processor's state reader: a state JUCE's
// XML reader would hang on is refused and the render is the default one,
// while a state with a setting changes it.
TEST(RenderProcess, StateInGoesThroughTheStateReader)
{
    const auto input = impulseAt(2, 6000, 100);
    Render::Stats stats;
    const auto reference = Render::process(input, 48000.0, 512, {}, stats);

    const std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // The output setting comes before the part that hangs, so a state that was applied halfway
    // would change the level and fail the comparison.
    const auto hanging = stateContainer(d + "<ZUK><PARAM id=\"output\" value=\"-6.0\"/><?x?>a</ZUK>");
    EXPECT_TRUE(sameBits(Render::process(input, 48000.0, 512, {}, stats, {}, &hanging), reference));
    // The same state without the instruction and the loose text. It shows that such a state is
    // normally accepted, so the match above comes from the refusal and not from states being
    // ignored.
    const auto quieter = stateContainer(d + "<ZUK><PARAM id=\"output\" value=\"-6.0\"/></ZUK>");
    EXPECT_FALSE(sameBits(Render::process(input, 48000.0, 512, {}, stats, {}, &quieter), reference));
}

TEST(RenderProcess, MonoInputComesOutOnBothChannels)
{
    Render::Stats stats;
    const auto out = Render::process(impulseAt(1, 8000, 100), 44100.0, 256, {}, stats);
    ASSERT_EQ(out.getNumChannels(), 2);
    EXPECT_EQ(firstNonZero(out, 0), 100);
    // Both sides must match exactly at every sample, so nothing in the processing may treat left
    // and right differently for a mono source.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ(out.getSample(0, i), out.getSample(1, i));
}

TEST(RenderSettings, ParsesPlainUnitsAndRejectsBadInput)
{
    ZUKProcessor p;
    // Choices are accepted by label in any case or by index, switches as on or off, and spaces
    // around the id and the value are dropped.
    const std::pair<const char*, float> good[] = {
        { "k1=0.5", 0.5f },       { "output=-3", -3.0f },    { "mode=Kick", 0.0f },    { "mode=drums", 2.0f },
        { "mode=1", 1.0f },       { "eqHpOn=off", 0.0f },    { "eq1on=ON", 1.0f },     { "clipType=Round", 2.0f },
        { "eq2f=2500", 2500.0f }, { "ceiling=-0.1", -0.1f }, { " trim = 12 ", 12.0f },
    };
    for (const auto& [text, value] : good)
    {
        Render::Setting s;
        EXPECT_EQ(Render::parseSetting(p.parameters, text, s), juce::String()) << text;
        EXPECT_EQ(s.value, value) << text;
    }

    // Text left after a number is an error, so "0.5x" is not read as 0.5. "1e999" is too large for
    // a floating-point number and is reported as no number, not as out of range. For mode, 2 is
    // the last index, so 3 is refused, as is the fraction 1.5.
    const std::pair<const char*, const char*> bad[] = {
        { "zz=1", "unknown parameter" }, { "k1=2", "out of range" },     { "k1=-1.01", "out of range" },
        { "k1=abc", "not a number" },    { "k1=0.5x", "not a number" },  { "k1=", "no value" },
        { "=3", "expected id=value" },   { "mode=Tom", "not a choice" }, { "mode=3", "not a choice" },
        { "mode=1.5", "not a choice" },  { "k1=nan", "not a number" },   { "output=1e999", "not a number" },
        { "eqHpOn=maybe", "on or off" },
    };
    for (const auto& [text, message] : bad)
    {
        Render::Setting s;
        const auto error = Render::parseSetting(p.parameters, text, s);
        EXPECT_TRUE(error.contains(message)) << text << ": " << error;
    }
}

TEST_F(RenderFiles, ReadsEveryFormatAndKeepsItsBitDepth)
{
    // Bit depth, channel count and sample rate, in that order.
    const std::tuple<int, int, double> cases[] = { { 16, 1, 44100.0 }, { 24, 2, 48000.0 }, { 32, 2, 96000.0 } };
    for (const auto& [bits, channels, rate] : cases)
    {
        SCOPED_TRACE(bits);
        const auto in = dir.getChildFile("in" + juce::String(bits) + ".wav");
        const auto out = dir.getChildFile("out" + juce::String(bits) + ".wav");
        writeTestWav(in, impulseAt(channels, 5000, 1234), rate, bits);

        // With blocks of 100, the impulse at 1234 falls 34 samples into the thirteenth block, so
        // the position check below also covers an impulse away from a block edge.
        ASSERT_EQ(run({ in.getFullPathName(), out.getFullPathName(), "k3=0.2", "--block", "100" }), 0);
        juce::AudioBuffer<float> result;
        double readRate = 0.0;
        int readBits = 0;
        ASSERT_EQ(readAudio(out, result, readRate, readBits), juce::String());
        EXPECT_EQ(readRate, rate);
        EXPECT_EQ(readBits, bits);
        // This holds for the 16-bit case too, whose input is mono.
        EXPECT_EQ(result.getNumChannels(), 2);
        EXPECT_EQ(result.getNumSamples(), 5000);
        EXPECT_EQ(firstNonZero(result, 0), 1234);
    }
}

TEST_F(RenderFiles, FailuresWriteNothing)
{
    const auto in = dir.getChildFile("in.wav");
    writeTestWav(in, impulseAt(2, 3000, 10), 48000.0, 24);
    const auto notWav = dir.getChildFile("text.wav");
    notWav.replaceWithText("this is not audio");
    const auto out = dir.getChildFile("out.wav");
    const auto kept = dir.getChildFile("kept.wav");
    // Not audio, just known text, so any write to this file would show up.
    kept.replaceWithText("previous result");

    EXPECT_EQ(run({ dir.getChildFile("missing.wav").getFullPathName(), out.getFullPathName() }), 1);
    EXPECT_EQ(run({ notWav.getFullPathName(), out.getFullPathName() }), 1);
    EXPECT_EQ(run({ in.getFullPathName(), out.getFullPathName(), "nope=1" }), 1);
    EXPECT_EQ(run({ in.getFullPathName(), out.getFullPathName(), "k1=7" }), 1);
    EXPECT_EQ(run({ in.getFullPathName(), out.getFullPathName(), "--block", "0" }), 1);
    EXPECT_EQ(run({ in.getFullPathName(), out.getFullPathName(), "--bogus" }), 1);
    EXPECT_EQ(run({ in.getFullPathName() }), 1);
    EXPECT_EQ(run({ in.getFullPathName(), dir.getChildFile("no/such/dir/out.wav").getFullPathName() }), 1);
    // The runs above that name this path have all failed by now, so one check is enough for them.
    EXPECT_FALSE(out.exists());

    // The bad setting must be found before the existing output file is touched.
    EXPECT_EQ(run({ in.getFullPathName(), kept.getFullPathName(), "mode=Tom" }), 1);
    EXPECT_EQ(kept.loadFileAsString(), juce::String("previous result"));

    // Nothing but the files made here: no temporary files left behind.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 3);
}

TEST_F(RenderFiles, DemoDrumsDryAndProcessed)
{
    // No input file is named, so the command renders the built-in drums into the directory.
    ASSERT_EQ(run({ "--out-dir", dir.getFullPathName(), "output=-1" }), 0);
    for (const char* name : { "kick", "snare", "loop" })
    {
        // The empty suffix is the processed file and "-dry" the untouched source.
        for (const juce::String suffix : { "", "-dry" })
        {
            const auto file = dir.getChildFile(juce::String(name) + suffix + ".wav");
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            int bits = 0;
            ASSERT_EQ(readAudio(file, audio, rate, bits), juce::String()) << file.getFileName();
            EXPECT_EQ(rate, 48000.0);
            EXPECT_EQ(audio.getNumChannels(), 2);
            EXPECT_GT(audio.getMagnitude(0, audio.getNumSamples()), 0.05f);
        }
    }
    // Three sounds in two versions each, and nothing else.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 6);
}

TEST_F(RenderFiles, SavedStateSoundsTheSameWithoutANewAnalysis)
{
    const auto in = dir.getChildFile("kick.wav");
    writeTestWav(in, DemoDrums::kick(), DemoDrums::sampleRate, 24);
    const auto first = dir.getChildFile("first.wav");
    const auto second = dir.getChildFile("second.wav");
    const auto third = dir.getChildFile("third.wav");
    const auto state = dir.getChildFile("kick.state");

    // The first render learns the kick (its start sounds like the defaults).
    ASSERT_EQ(run({ in.getFullPathName(), first.getFullPathName(), "mode=Kick", "k2=0.8", "--state-out",
                    state.getFullPathName() }),
              0);
    ASSERT_TRUE(state.existsAsFile());
    juce::MemoryBlock blob;
    ASSERT_TRUE(state.loadFileAsData(blob));
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(xml, nullptr);
    // Without a stored analysis the restored renders would have nothing learned to start from, and
    // the comparisons below would prove little.
    ASSERT_NE(xml->getChildByName("Analysis0"), nullptr);

    // Restored twice: both renders start from the learned targets, so they
    // agree with each other, and differ from the first.
    ASSERT_EQ(run({ in.getFullPathName(), second.getFullPathName(), "--state-in", state.getFullPathName() }), 0);
    ASSERT_EQ(run({ in.getFullPathName(), third.getFullPathName(), "--state-in", state.getFullPathName() }), 0);
    juce::AudioBuffer<float> a, b, c;
    double r = 0.0;
    int bits = 0;
    ASSERT_EQ(readAudio(first, a, r, bits), juce::String());
    ASSERT_EQ(readAudio(second, b, r, bits), juce::String());
    ASSERT_EQ(readAudio(third, c, r, bits), juce::String());
    // The first check shows that a restored render is repeatable, the second that the stored
    // analysis is used from the very start.
    EXPECT_TRUE(sameBits(b, c));
    EXPECT_FALSE(sameBits(a, b));

    // A state file that does not exist is an error; the render must not fall back to the defaults.
    EXPECT_EQ(run({ in.getFullPathName(), second.getFullPathName(), "--state-in",
                    dir.getChildFile("none").getFullPathName() }),
              1);
    // Saving a state is refused when rendering the built-in set.
    EXPECT_EQ(run({ "--out-dir", dir.getFullPathName(), "--state-out", state.getFullPathName() }), 1);
}
