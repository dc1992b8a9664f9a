/*
 * Runs the batch and analyse commands in-process on folders of generated audio and checks exit
 * status, console text, reports and the files they leave. The fixture gives each test its own
 * temporary root with an input folder in it; capture swaps the standard streams' buffers while a
 * command runs. Results are compared bit for bit with a direct call of Render::process, so the
 * command line must add nothing to the sound. Two tests without the fixture check the loudness
 * figures against tones whose values can be worked out by hand, and what a failed or repeated
 * audio write leaves on disk.
 */
#include "SameBits.h"
#include "AnalyseCommand.h"
#include "AudioFile.h"
#include "BatchCommand.h"
#include "FactoryPresets.h"
#include "Loudness.h"
#include "RenderCommand.h"
#include "TestSignals.h"
#include "ZUKProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
// A short drum-like burst: a decaying low sine with some noise, fixed seed.
juce::AudioBuffer<float> hit(int channels, int length, double rate, double hz, unsigned seed)
{
    // Returns length samples per channel. The sine is the same in every channel, but the noise is
    // drawn anew for each channel and sample, so the channels of a stereo hit differ. The same
    // arguments give the same audio again, which lets a test render its input a second time as
    // reference.
    juce::AudioBuffer<float> b(channels, length);
    testsig::Noise noise(seed);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const float x =
            static_cast<float>(0.6 * std::exp(-t / 0.12) * std::sin(2.0 * juce::MathConstants<double>::pi * hz * t));
        for (int c = 0; c < channels; ++c)
            b.setSample(c, i, x + 0.05f * noise.next() * static_cast<float>(std::exp(-t / 0.05)));
    }
    return b;
}

// WAV and AIFF fixtures go through JUCE's own writers, independent of the tool's.
void writeWith(juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
               int bits)
{
    file.getParentDirectory().createDirectory();
    // JUCE's file output stream starts at the end of an existing file, so an old fixture has to go
    // first or the new one would be appended to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    // The writer takes over the stream only if it could be created. Until then the unique_ptr
    // keeps it, so a null writer frees it on the early return; release comes after the check so
    // that it is not deleted twice. Destroying the writer at the end of the function completes the
    // file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), rate, static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr) << file.getFileName();
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

// JUCE is built without FLAC here: FLAC fixtures (24-bit) come from libsndfile.
void writeFlac(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // AudioFile::write does not create missing folders, so the fixture's parent is made here.
    // Depth 0 asks formatForName for its default, which for FLAC is 24 bits.
    file.getParentDirectory().createDirectory();
    ASSERT_EQ(AudioFile::write(file, audio, rate, AudioFile::formatForName(file, 0)), juce::String());
}

void cutTo(const juce::File& file, size_t bytes)
{
    // Rewrites the file with its first bytes only. The size must be below the present one,
    // otherwise nothing would be cut and the test that expects a failure would mislead.
    juce::MemoryBlock data;
    ASSERT_TRUE(file.loadFileAsData(data));
    ASSERT_LT(bytes, data.getSize());
    ASSERT_TRUE(file.replaceWithData(data.getData(), bytes));
}

juce::StringArray allFiles(const juce::File& dir)
{
    // Paths are relative and sorted with case, so that two trees can be compared whatever order
    // the file system lists them in. Hidden files are included, and links are not followed.
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add(f.getRelativePathFrom(dir));
    names.sort(false);
    return names;
}

// Runs a command with its standard output and error captured.
struct Captured
{
    // Stays -1 until the command has returned, a value none of the tests expects.
    int status = -1;
    std::string out, err;
};

template <typename Command>
Captured capture(Command command, std::initializer_list<juce::String> words)
{
    juce::StringArray args;
    for (const auto& w : words)
        args.add(w);
    // These buffers live on this stack frame, so the old ones must be back in place before the
    // function returns; otherwise later output would go to a destroyed buffer. The redirection is
    // process-wide and also catches what the command's worker threads print.
    std::ostringstream out, err;
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    Captured c;
    c.status = command(args);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    c.out = out.str();
    c.err = err.str();
    return c;
}

class BatchFolder : public ::testing::Test
{
protected:
    // Only supplies an unused path, at which SetUp makes a directory. TearDown runs before the
    // fixture's members are destroyed, so the tree is already gone when the holder cleans up its
    // path.
    juce::TemporaryFile holder { "zuk-batch-test" };
    juce::File root, in;

    void SetUp() override
    {
        root = holder.getFile();
        ASSERT_TRUE(root.createDirectory());
        in = root.getChildFile("in");
        ASSERT_TRUE(in.createDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::String path(const char* relative) const { return root.getChildFile(relative).getFullPathName(); }

    // A producer's folder: WAV, FLAC and AIFF in several depths, rates and
    // channel counts, one file corrupt, two cut short, and files that are
    // not audio, hidden ones.
    void makeMixedFolder()
    {
        // Ten files result: four good ones, three that must fail (broken.wav, cut.flac,
        // sub/cut.wav), one text file and two hidden ones. The expected lists and the report size
        // of seven depend on exactly this set.
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        writeWith(wav, in.getChildFile("kick.wav"), hit(1, 13230, 44100.0, 55.0, 1), 44100.0, 16);
        writeFlac(in.getChildFile("sub/snare.flac"), hit(2, 48000, 48000.0, 190.0, 2), 48000.0);
        writeWith(aiff, in.getChildFile("sub/deep/tom.aiff"), hit(2, 26460, 44100.0, 110.0, 3), 44100.0, 16);
        writeWith(wav, in.getChildFile("float.wav"), hit(2, 48000, 96000.0, 60.0, 4), 96000.0, 32);
        in.getChildFile("broken.wav").replaceWithText("RIFF but not really a wave file");
        writeWith(wav, in.getChildFile("sub/cut.wav"), hit(2, 20000, 44100.0, 60.0, 5), 44100.0, 24);
        // The whole file holds 20000 frames of 2 channels at 3 bytes, 120000 bytes of audio, so
        // the header survives and promises far more than is there.
        cutTo(in.getChildFile("sub/cut.wav"), 30000);
        writeFlac(in.getChildFile("cut.flac"), hit(2, 44100, 44100.0, 60.0, 6), 44100.0);
        cutTo(in.getChildFile("cut.flac"), in.getChildFile("cut.flac").getSize() / 2);
        in.getChildFile("notes.txt").replaceWithText("not audio");
        writeWith(wav, in.getChildFile(".hidden.wav"), hit(1, 1000, 44100.0, 60.0, 7), 44100.0, 16);
        writeWith(wav, in.getChildFile(".cache/old.wav"), hit(1, 1000, 44100.0, 60.0, 8), 44100.0, 16);
    }
};
} // namespace

TEST_F(BatchFolder, MixedFolderKeepsEachFormatAndListsTheFailures)
{
    makeMixedFolder();
    const auto inputsBefore = allFiles(in);
    const auto run = capture(runBatchCommand,
                             { in.getFullPathName(), path("out"), "--jobs", "2", "--report", path("report.json"),
                               "--plots", path("plots") });
    // One failed file is enough for status 1, though the others are still processed and written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(allFiles(in), inputsBefore);

    // Every good file, in its own format, rate, channels and length; nothing else.
    const char* good[] = { "float.wav", "kick.wav", "sub/deep/tom.aiff", "sub/snare.flac" };
    // Compares the whole tree, so it also shows that the three failures leave no partial output
    // and that the text and hidden files are not copied.
    EXPECT_EQ(allFiles(root.getChildFile("out")), juce::StringArray(good, 4));
    for (const char* name : good)
    {
        SCOPED_TRACE(name);
        AudioFile::Audio source, result;
        ASSERT_EQ(AudioFile::read(in.getChildFile(name), source), juce::String());
        ASSERT_EQ(AudioFile::read(root.getChildFile("out").getChildFile(name), result), juce::String());
        EXPECT_EQ(result.format, source.format);
        EXPECT_EQ(result.bitsPerSample, source.bitsPerSample);
        EXPECT_EQ(result.sampleRate, source.sampleRate);
        EXPECT_EQ(result.samples.getNumChannels(), source.samples.getNumChannels());
        EXPECT_EQ(result.samples.getNumSamples(), source.samples.getNumSamples());
        // Guards against an output of the right shape that is silent.
        EXPECT_GT(result.samples.getMagnitude(0, 0, result.samples.getNumSamples()), 0.05f);
    }
    EXPECT_EQ(allFiles(root.getChildFile("plots")),
              juce::StringArray({ "float.wav.png", "kick.wav.png", "sub/deep/tom.aiff.png", "sub/snare.flac.png" }));
    const auto picture = juce::ImageFileFormat::loadFrom(root.getChildFile("plots/kick.wav.png"));
    EXPECT_EQ(picture.getWidth(), 1200);

    // The report: every audio file once, in path order, failures with their reason.
    const auto report = juce::JSON::parse(root.getChildFile("report.json"));
    ASSERT_TRUE(report.isArray());
    const std::tuple<const char*, const char*, const char*> expected[] = {
        { "broken.wav", "failed", "not a readable audio file" },
        { "cut.flac", "failed", "corrupt" },
        { "float.wav", "ok", "" },
        { "kick.wav", "ok", "" },
        { "sub/cut.wav", "failed", "truncated" },
        { "sub/deep/tom.aiff", "ok", "" },
        { "sub/snare.flac", "ok", "" },
    };
    // Seven is the four good and three damaged files; the text file and the hidden ones have no
    // entry. Asserted because the loop indexes by position.
    ASSERT_EQ(report.size(), 7);
    for (int k = 0; k < 7; ++k)
    {
        const auto& [file, status, reason] = expected[k];
        const auto& entry = report[k];
        SCOPED_TRACE(file);
        EXPECT_EQ(entry["file"].toString(), juce::String(file));
        EXPECT_EQ(entry["status"].toString(), juce::String(status));
        EXPECT_TRUE(entry["error"].toString().contains(reason)) << entry["error"].toString();
        EXPECT_TRUE(run.out.find(file) != std::string::npos);
        if (juce::String(status) == "ok")
        {
            // A property that is missing reads as a void value, so this shows that a good file's
            // entry carries no error at all.
            EXPECT_TRUE(entry["error"].isVoid());
            for (const char* side : { "input", "output" })
                for (const char* figure : { "samplePeakDb", "truePeakDb", "crestDb" })
                    EXPECT_TRUE(entry[side][figure].isDouble()) << side << " " << figure;
        }
        else
        {
            EXPECT_TRUE(entry["output"].isVoid());
        }
    }
    // 0.3 s of kick: no integrated loudness, and the reason; the second of snare has one.
    EXPECT_TRUE(report[3]["input"]["integratedLufs"].isVoid());
    // Entry 3 is the kick, 13230 samples at 44.1 kHz or 0.3 s; entry 6 is the snare, 48000 samples
    // at 48 kHz or one full second.
    EXPECT_TRUE(report[3]["output"]["integratedLufsMissing"].toString().contains("400 ms"));
    EXPECT_TRUE(report[6]["output"]["integratedLufs"].isDouble());
    EXPECT_TRUE(run.out.find("shorter than one 400 ms gating block") != std::string::npos);

    const auto csv = juce::StringArray::fromLines(root.getChildFile("report.csv").loadFileAsString().trimEnd());
    // One heading row and seven files, hence eight lines with the first file at index 1. The CSV
    // is written next to the JSON though only the latter was named.
    EXPECT_EQ(csv.size(), 8);
    EXPECT_TRUE(csv[1].startsWith("broken.wav,failed,"));

    // Progress: at most one line per file, and each failure with its reason.
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 7);
    EXPECT_TRUE(run.err.find("sub/cut.wav: failed: truncated") != std::string::npos);
}

TEST_F(BatchFolder, ResultsDoNotDependOnTheWorkersAndMonoStaysMono)
{
    juce::WavAudioFormat wav;
    const auto mono = hit(1, 30000, 48000.0, 50.0, 11);
    // JUCE writes 32-bit WAV as floating point, so neither input nor output is rounded and the
    // results can be compared bit for bit.
    writeWith(wav, in.getChildFile("a/mono.wav"), mono, 48000.0, 32);
    for (int i = 0; i < 5; ++i)
        writeWith(wav, in.getChildFile("b/" + juce::String(i) + ".wav"), hit(2, 20000, 48000.0, 45.0 + i * 10, 20 + i),
                  48000.0, 32);

    // One worker against three, with the option written both ways, as two words and with an equals
    // sign. Six files make sure that three workers have to share the work.
    ASSERT_EQ(capture(runBatchCommand, { in.getFullPathName(), path("one"), "k2=0.7", "--jobs", "1" }).status, 0);
    ASSERT_EQ(capture(runBatchCommand, { in.getFullPathName(), path("three"), "k2=0.7", "--jobs=3" }).status, 0);
    for (const auto& name : allFiles(in))
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE(root.getChildFile("one").getChildFile(name).loadFileAsData(a)) << name;
        ASSERT_TRUE(root.getChildFile("three").getChildFile(name).loadFileAsData(b)) << name;
        // Whole files are compared, headers included, so nothing that varies from run to run may
        // get into an output.
        EXPECT_TRUE(a == b) << name;
    }

    // The mono file went through the plug-in's mono input and came back as one channel.
    Render::Stats stats;
    // The direct render uses the same setting, given as a plain value. Only its first channel is
    // compared, since the batch writes a mono file back as one channel.
    const auto reference = Render::process(mono, 48000.0, 512, { { "k2", 0.7f } }, stats);
    AudioFile::Audio result;
    ASSERT_EQ(AudioFile::read(root.getChildFile("one/a/mono.wav"), result), juce::String());
    ASSERT_EQ(result.samples.getNumChannels(), 1);
    juce::AudioBuffer<float> left(1, reference.getNumSamples());
    left.copyFrom(0, 0, reference, 0, 0, reference.getNumSamples());
    EXPECT_TRUE(sameBits(result.samples, left));
}

TEST_F(BatchFolder, PresetIsTheFactoryStateAndSettingsGoOnTop)
{
    juce::WavAudioFormat wav;
    const auto audio = hit(2, 24000, 48000.0, 52.0, 31);
    writeWith(wav, in.getChildFile("kick.wav"), audio, 48000.0, 32);
    // Typed in lower case on purpose: the name must match the preset whatever its case.
    ASSERT_EQ(capture(runBatchCommand, { in.getFullPathName(), path("preset"), "--preset", "tight kick" }).status, 0);
    ASSERT_EQ(capture(runBatchCommand, { in.getFullPathName(), path("plain") }).status, 0);
    ASSERT_EQ(
        capture(runBatchCommand, { in.getFullPathName(), path("both"), "--preset=Tight Kick", "output=-6" }).status, 0);

    // Needed for its parameter set alone, from which the preset's state is built; no audio goes
    // through it.
    ZUKProcessor layout;
    const auto* preset = findFactoryPreset("Tight Kick");
    ASSERT_NE(preset, nullptr);
    const auto state = factoryPresetState(*preset, layout.parameters);
    Render::Stats stats;
    const auto withPreset = Render::process(audio, 48000.0, 512, {}, stats, {}, &state);
    // The preset is the base state and the explicit setting overrides it. If the order were
    // reversed, the preset's own output value would win.
    const auto withBoth = Render::process(audio, 48000.0, 512, { { "output", -6.0f } }, stats, {}, &state);

    const auto read = [&](const char* name)
    {
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
        // nothing.
        AudioFile::Audio a;
        EXPECT_EQ(AudioFile::read(root.getChildFile(name).getChildFile("kick.wav"), a), juce::String());
        return a.samples;
    };
    EXPECT_TRUE(sameBits(read("preset"), withPreset));
    EXPECT_TRUE(sameBits(read("both"), withBoth));
    // Without this the first comparison would also pass for a preset that changes no sound, or one
    // that is ignored on both sides.
    EXPECT_FALSE(sameBits(read("plain"), withPreset));
}

// Refused before any work: nothing is created and the inputs stay as they were.
TEST_F(BatchFolder, RefusedInvocationsTouchNothing)
{
    juce::WavAudioFormat wav;
    writeWith(wav, in.getChildFile("sub/kick.wav"), hit(1, 5000, 44100.0, 55.0, 41), 44100.0, 16);
    // Gives the input folder a second name, so that link/new really lies in the input folder.
    // Comparing path texts alone would let it through.
    ASSERT_TRUE(in.createSymbolicLink(root.getChildFile("link"), true));
    const auto inputs = allFiles(in);
    const auto inPath = in.getFullPathName();

    // Both directions of nesting are refused: an output inside the input, and an input inside the
    // output, as with the fixture's root, which contains the input folder.
    const std::pair<std::vector<juce::String>, const char*> cases[] = {
        { { inPath, inPath }, "inside the input folder" },
        { { inPath, path("in/out") }, "inside the input folder" },
        { { inPath, path("in/sub") }, "inside the input folder" },
        { { inPath, path("link/new") }, "inside the input folder" },
        { { inPath, path(".") }, "inside the output folder" },
        { { path("in/sub"), path("in") }, "inside the output folder" },
        { { inPath, path("out"), "--bogus" }, "unknown option --bogus" },
        { { inPath, path("out"), "k1=7" }, "out of range" },
        { { inPath, path("out"), "zz=1" }, "unknown parameter" },
        { { inPath, path("out"), "--preset", "No Such Preset" }, "no factory preset" },
        { { inPath, path("out"), "--preset" }, "needs a value" },
        { { inPath, path("out"), "--jobs", "0" }, "from 1 to 256" },
        { { inPath, path("out"), "--jobs", "two" }, "from 1 to 256" },
        { { inPath, path("out"), "--report", path("r.txt") }, ".json" },
        { { inPath, path("out"), "--report", path("nowhere/r.json") }, "no such folder" },
        { { inPath, path("out"), "--plots", path("in/pics") }, "inside the input folder" },
        { { path("missing"), path("out") }, "no such folder" },
        { { inPath }, "give an input and an output folder" },
        { { inPath, path("out"), path("more") }, "too many folders" },
    };
    for (const auto& [words, message] : cases)
    {
        // Captured by hand, because capture takes an initializer list, which cannot be built from
        // a vector at run time.
        juce::StringArray args;
        for (const auto& w : words)
            args.add(w);
        std::ostringstream err;
        auto* old = std::cerr.rdbuf(err.rdbuf());
        const int status = runBatchCommand(args);
        std::cerr.rdbuf(old);
        SCOPED_TRACE(args.joinIntoString(" "));
        // Status 2 means that the invocation itself was refused; 1 is for a run that found nothing
        // to do or had failures.
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
        EXPECT_EQ(allFiles(in), inputs);
        // All checks have to come before the output folder is created, so even a bad last argument
        // leaves no trace.
        EXPECT_FALSE(root.getChildFile("out").exists());
    }
    // The usage line comes with an unknown option.
    EXPECT_NE(capture(runBatchCommand, { inPath, path("out"), "--bogus" }).err.find("usage: zuk-render batch"),
              std::string::npos);

    // An empty folder, or one without audio, is said to be so.
    const auto empty = root.getChildFile("empty");
    ASSERT_TRUE(empty.createDirectory());
    auto run = capture(runBatchCommand, { empty.getFullPathName(), path("out") });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no audio files"), std::string::npos);
    empty.getChildFile("readme.txt").replaceWithText("text");
    run = capture(runBatchCommand, { empty.getFullPathName(), path("out") });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("1 other files"), std::string::npos);
    EXPECT_FALSE(root.getChildFile("out").exists());
}

TEST(Loudness, KnownSignals)
{
    const double rate = 48000.0, twoPi = 2.0 * juce::MathConstants<double>::pi;
    const auto tone = [&](double hz, double amplitude, double seconds, double phase, int channels)
    {
        // The length is cut to whole samples: 0.39 s gives 18720, just under the 19200 of a 400 ms
        // block.
        juce::AudioBuffer<float> b(channels, static_cast<int>(seconds * rate));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample(c, i, static_cast<float>(amplitude * std::sin(twoPi * hz * i / rate + phase)));
        return b;
    };

    // 1 kHz at -20 dBFS in both channels reads -20 LUFS (the K-weighting's
    // gain at 1 kHz makes up BS.1770's -0.691); one channel 3 dB less.
    Loudness::Figures f;
    // Amplitude 0.1 is 20 log10(0.1) = -20 dB at the peak. A sine's peak is the square root of 2
    // above its RMS, hence a crest of 3.01 dB, and a steady tone has no loudness range.
    ASSERT_EQ(Loudness::measure(tone(1000.0, 0.1, 5.0, 0.0, 2), rate, f), juce::String());
    EXPECT_NEAR(f.integratedLufs, -20.0, 0.05);
    EXPECT_NEAR(f.loudnessRange, 0.0, 0.1);
    EXPECT_NEAR(f.samplePeakDb, -20.0, 0.01);
    EXPECT_NEAR(f.crestDb, 3.01, 0.02);
    ASSERT_EQ(Loudness::measure(tone(1000.0, 0.1, 5.0, 0.0, 1), rate, f), juce::String());
    // Loudness sums the channels' energy, so half of it costs 10 log10(2) = 3.01 dB.
    EXPECT_NEAR(f.integratedLufs, -23.01, 0.05);

    // A quarter-rate tone sampled at 45 degrees: its samples sit 3 dB under
    // the waveform's peak, which the true peak finds (its abrupt start and
    // end ring a little above it).
    ASSERT_EQ(Loudness::measure(tone(rate / 4.0, 0.5, 1.0, juce::MathConstants<double>::pi / 4.0, 2), rate, f),
              juce::String());
    // The samples fall at 45, 135, 225 and 315 degrees, each 0.5 x 0.707 = 0.354 in size or -9.03
    // dB, while the wave between them reaches 0.5 or -6.02 dB.
    EXPECT_NEAR(f.samplePeakDb, 20.0 * std::log10(0.5) - 3.01, 0.02);
    EXPECT_NEAR(f.truePeakDb, 20.0 * std::log10(0.5), 0.1);
    EXPECT_GT(f.truePeakDb, f.samplePeakDb + 2.0);

    // Too short for a gating block, or silent: no number, and the reason.
    ASSERT_EQ(Loudness::measure(tone(1000.0, 0.1, 0.39, 0.0, 2), rate, f), juce::String());
    EXPECT_TRUE(std::isnan(f.integratedLufs));
    EXPECT_TRUE(f.integratedMissing.contains("400 ms"));
    EXPECT_TRUE(std::isnan(f.loudnessRange));
    EXPECT_TRUE(f.rangeMissing.contains("3 s"));
    // Long enough for a gating block this time, so the missing figure comes from the silence and
    // not from the length. The peaks are reported as NaN too, not as minus infinity.
    ASSERT_EQ(Loudness::measure(tone(1000.0, 0.0, 1.0, 0.0, 2), rate, f), juce::String());
    EXPECT_TRUE(std::isnan(f.integratedLufs));
    EXPECT_TRUE(f.integratedMissing.contains("silent"));
    EXPECT_TRUE(std::isnan(f.samplePeakDb));
    EXPECT_TRUE(std::isnan(f.crestDb));
}

TEST(AudioFileWrite, FailureLeavesNothingAndSuccessReplaces)
{
    juce::TemporaryFile holder("zuk-audiofile-test");
    const auto dir = holder.getFile();
    ASSERT_TRUE(dir.createDirectory());
    const auto audio = hit(2, 1000, 44100.0, 60.0, 51);
    const auto target = dir.getChildFile("a.flac");
    const int flac24 = AudioFile::formatForName(target, 0);

    EXPECT_NE(AudioFile::write(dir.getChildFile("no/such/a.flac"), audio, 44100.0, flac24), juce::String());
    // FLAC holds no more than eight channels.
    juce::AudioBuffer<float> wide(9, 100);
    // A new JUCE buffer is not zeroed, so it is cleared to give the writer defined samples.
    wide.clear();
    EXPECT_NE(AudioFile::write(target, wide, 44100.0, flac24), juce::String());
    // Directories count as well: neither failure may leave a target, a temporary file or the
    // folder "no" behind.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    target.replaceWithText("old");
    ASSERT_EQ(AudioFile::write(target, audio, 44100.0, flac24), juce::String());
    AudioFile::Audio back;
    ASSERT_EQ(AudioFile::read(target, back), juce::String());
    EXPECT_EQ(AudioFile::describe(back.format), juce::String("FLAC 24-bit"));
    EXPECT_EQ(back.samples.getNumSamples(), 1000);
    // Still one entry: the old text was replaced in place of being kept beside the new file, and
    // no temporary file remains.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    dir.deleteRecursively();
}

TEST_F(BatchFolder, AnalyseFolderGivesOneJsonArray)
{
    makeMixedFolder();
    const auto run = capture(runAnalyseCommand, { in.getFullPathName(), "--json" });
    EXPECT_EQ(run.status, 1); // the broken files
    const auto parsed = juce::JSON::parse(juce::String(run.out));
    ASSERT_TRUE(parsed.isArray()) << run.out;
    ASSERT_EQ(parsed.size(), 7);
    // An entry counts as failed if it has an error property; the three are the same damaged files
    // that the batch refuses.
    int failed = 0;
    for (int k = 0; k < parsed.size(); ++k)
        failed += parsed[k].hasProperty("error") ? 1 : 0;
    EXPECT_EQ(failed, 3);
    // The 55 Hz kick: A1.
    const auto& kick = parsed[3];
    // Position 3 in path order, as in the batch report.
    EXPECT_TRUE(kick["file"].toString().endsWith("kick.wav"));
    // With A4 at 440 Hz, A1 is three octaves down: 440 / 8 = 55 Hz. Ten cents at that pitch are
    // about 0.3 Hz.
    EXPECT_EQ(kick["kickNote"].toString(), juce::String("A1"));
    EXPECT_LT(std::abs(static_cast<double>(kick["kickCents"])), 10.0);

    const auto csv = capture(runAnalyseCommand, { in.getChildFile("kick.wav").getFullPathName(), "--csv" });
    // A single good file may be given instead of a folder, and then nothing fails, so the status
    // is 0.
    EXPECT_EQ(csv.status, 0);
    EXPECT_NE(csv.out.find(",A1,"), std::string::npos) << csv.out;
    const auto table = capture(runAnalyseCommand, { in.getFullPathName(), "--mode", "snare" });
    EXPECT_NE(table.out.find("body Hz"), std::string::npos);
    EXPECT_EQ(capture(runAnalyseCommand, { in.getFullPathName(), "--wrong" }).status, 2);
}
