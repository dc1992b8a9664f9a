/*
 * Checks hit detection, drum naming and MIDI export against a drum groove whose hit times are
 * known. playGroove mixes the recordings that load reads into one buffer and notes where each step
 * lands; hitsOf runs that buffer straight through HitMidi::HitLog. Those hits are compared with
 * the groove itself, then serve as the reference for the notes that notesIn reads back from the
 * files the commands write. Hits and notes are paired by index, so the tests assert equal counts
 * before comparing them. The commands run in-process, with std::cout and std::cerr pointed at
 * local buffers that must be swapped back before those buffers go out of scope.
 */
#include "ScratchDir.h"
#include "AnalyseCommand.h"
#include "AudioFile.h"
#include "BatchCommand.h"
#include "HitMidi.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// Recorded drums: Hydrogen's GMRockKit (Debian's hydrogen-data), one
// mono 44.1 kHz file per drum and velocity layer.
const juce::File kit("/usr/share/hydrogen/data/drumkits/GMRockKit");

struct Sample
{
    std::vector<float> audio;
    int onset = 0; // where the drum starts: its first sample over a hundredth of its peak
};

Sample load(const juce::String& name)
{
    AudioFile::Audio file;
    const auto error = AudioFile::read(kit.getChildFile(name), file);
    EXPECT_EQ(error, juce::String()) << name << " (is hydrogen-data installed?)";
    Sample s;
    // EXPECT_EQ doesn't stop the test, so an unreadable file yields an empty sample with onset 0,
    // which play then mixes as nothing.
    if (error.isNotEmpty())
        return s;
    s.audio.assign(file.samples.getReadPointer(0), file.samples.getReadPointer(0) + file.samples.getNumSamples());
    float peak = 0.0f;
    for (float x : s.audio)
        peak = std::max(peak, std::abs(x));
    // The threshold is relative to the peak, so soft and hard layers are measured alike. An
    // all-zero recording has peak 0, nothing is below 0, and the onset stays 0; the size check
    // covers an empty one.
    while (s.onset < static_cast<int>(s.audio.size()) && std::abs(s.audio[static_cast<size_t>(s.onset)]) < 0.01f * peak)
        ++s.onset;
    return s;
}

struct Placed
{
    int at;      // where its onset lands in the mix
    int drum;    // 0 kick, 1 snare, 2 hat
};

// A groove played on the kit: eight bars at 96 bpm, the hat on every
// eighth, the kick on 1 and the "and" of 3, the snare on 2 and 4, through
// all five velocity layers, every step pushed or dragged by up to 8 ms and
// each drum of a step by up to 2 ms more (fixed seed), over a -70 dBFS
// noise floor. A step with a kick is a kick, one with a snare a snare.
struct Groove
{
    juce::AudioBuffer<float> audio;
    // One entry per step, not per drum, in time order: steps are 13781 samples apart and shift by
    // at most about 10 ms (441 samples), so neighbours can't swap. Tests rely on this to pair
    // entry i with found hit i.
    std::vector<Placed> hits;
};

Groove playGroove()
{
    constexpr double rate = 44100.0;
    const char* layers[] = { "Softest", "Soft", "Med", "Hard", "Hardest" };
    const char* drums[] = { "Kick", "Snare", "HatClosed" };
    std::vector<Sample> samples;
    // Fixes the index as drum * 5 + layer: 0-4 kicks, 5-9 snares, 10-14 hats, each from Softest to
    // Hardest. The play calls below compute their indices from this order.
    for (const char* drum : drums)
        for (const char* layer : layers)
            samples.push_back(load(juce::String(drum) + "-" + layer + ".wav"));

    const int eighth = static_cast<int>(rate * 60.0 / 96.0 / 2.0);
    const int bars = 8;
    Groove g;
    // 64 steps of 13781 samples plus one second, because the last step starts at 64 eighths and
    // needs room to ring.
    g.audio.setSize(1, eighth * 8 * bars + static_cast<int>(rate));
    // One generator supplies both the noise floor and the timing shifts, so changing the buffer
    // length or the order of the draws moves every hit.
    testsig::Noise noise(17);
    // Sets samples rather than adding to them, which also initialises the buffer that play later
    // adds to.
    for (int i = 0; i < g.audio.getNumSamples(); ++i)
        g.audio.setSample(0, i, 0.000316f * noise.next());
    const auto play = [&](const Sample& s, int at)
    {
        for (size_t i = 0; i < s.audio.size(); ++i)
        {
            // Lines up the drum's onset, not the file's first sample, with the requested place:
            // with at = 13781 and an onset of 100, sample 0 goes to 13681. Whatever falls outside
            // the buffer is dropped.
            const int to = at - s.onset + static_cast<int>(i);
            if (to >= 0 && to < g.audio.getNumSamples())
                g.audio.addSample(0, to, s.audio[i]);
        }
    };
    int turn = 0;
    for (int step = 0; step < 8 * bars; ++step)
    {
        const int inBar = step % 8;
        const int drum = (inBar == 0 || inBar == 5) ? 0 : (inBar == 2 || inBar == 6) ? 1 : 2;
        // Starting one eighth in leaves room for a first hit that is pushed early and for the
        // lead-in before its onset.
        const int at = eighth * (step + 1) + static_cast<int>(noise.next() * 0.008 * rate);
        const int hatAt = at + static_cast<int>(noise.next() * 0.002 * rate);
        // The hat runs two layers ahead of the drum it accompanies, so the two differ in strength:
        // at turn 0 a Softest kick (index 0) sounds with a Med hat (index 12).
        play(samples[static_cast<size_t>(10 + (turn + 2) % 5)], drum == 2 ? at : hatAt);
        if (drum != 2)
            play(samples[static_cast<size_t>(drum * 5 + turn % 5)], at);
        ++turn;
        // When two drums sound, the step's hit is expected at whichever comes first, while the
        // name stays that of the kick or snare.
        g.hits.push_back({ drum == 2 ? at : std::min(at, hatAt), drum });
    }
    return g;
}

std::vector<HitMidi::Hit> hitsOf(const juce::AudioBuffer<float>& audio, double rate)
{
    HitMidi::HitLog log(rate);
    const float* mono = audio.getReadPointer(0);
    // In uneven stretches, as a file is read.
    for (int i = 0, n = 0; i < audio.getNumSamples(); i += n)
    {
        // Lengths run from 1000 to 2866 samples, beginning 1000, 1311, 1622, so hits fall at
        // varying places within a block. The min trims the last block to what remains.
        n = std::min(audio.getNumSamples() - i, 1000 + (i / 1000) % 7 * 311);
        log.add(mono + i, mono + i, n);
    }
    // The log is closed with finish before its hits are read.
    log.finish();
    return log.hits();
}

struct Note
{
    double seconds;
    int note, velocity, channel;
};

std::vector<Note> notesIn(const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream in(file);
    EXPECT_TRUE(in.openedOk()) << file.getFullPathName();
    EXPECT_TRUE(midi.readFrom(in)) << file.getFullPathName();
    // Applies the file's own tempo, so comparing seconds also checks the tempo that was written.
    midi.convertTimestampTicksToSeconds();
    std::vector<Note> notes;
    // A note-on with velocity 0 means note-off in MIDI, and isNoteOn leaves those out by default.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack(t))
            if (e->message.isNoteOn())
                notes.push_back({ e->message.getTimeStamp(), e->message.getNoteNumber(), e->message.getVelocity(),
                                  e->message.getChannel() });
    return notes;
}

} // namespace

// Onsets where a producer would place a replacement sample, on recorded
// drums, and every hit found once.
TEST(HitMidi, RecordedGrooveOnsetsLandOnTheDrums)
{
    const auto groove = playGroove();
    const auto found = hitsOf(groove.audio, 44100.0);
    ASSERT_EQ(found.size(), groove.hits.size());
    std::vector<double> errorsMs;
    for (size_t i = 0; i < found.size(); ++i)
        errorsMs.push_back(std::abs(static_cast<double>(found[i].onset - groove.hits[i].at)) * 1000.0 / 44100.0);
    std::sort(errorsMs.begin(), errorsMs.end());
    // The median must be within 2 ms (about 88 samples) and the worst within 5 ms (about 220), so
    // a few looser onsets pass but a general offset does not.
    EXPECT_LT(errorsMs[errorsMs.size() / 2], 2.0);
    EXPECT_LT(errorsMs.back(), 5.0);

    // Drums mode's split names every step's drum, the softest snare under
    // the hardest hat and the hats on a kick's tail included.
    for (size_t i = 0; i < found.size(); ++i)
    {
        // Relies on the enumeration's values matching Placed::drum: 0 kick, 1 snare, 2 hat.
        const int named = static_cast<int>(HitMidi::classify(found[i]));
        EXPECT_EQ(named, groove.hits[i].drum) << "hit " << i << " at " << groove.hits[i].at / 44100.0 << " s";
    }
}

TEST(HitMidi, AnalyseWritesOneNotePerHitReadBackAtItsOnset)
{
    ScratchDir scratch("zuk-midi-test");
    ASSERT_TRUE(scratch.isReady());
    const auto groove = playGroove();
    const auto wav = scratch.get().getChildFile("in/groove.wav");
    wav.getParentDirectory().createDirectory();
    ASSERT_EQ(AudioFile::write(wav, groove.audio, 44100.0, AudioFile::formatForName(wav, 0)), juce::String());
    const auto found = hitsOf(groove.audio, 44100.0);

    struct Case
    {
        const char* mode;
        std::vector<juce::String> extra;
        int kick, snare, hat;
        double bpm;
    };
    // In the kick and snare modes all three notes are equal, since every hit gets that mode's note
    // whatever classify calls it.
    const Case cases[] = {
        { "drums", {}, 36, 38, 42, 120.0 },
        { "drums", { "--midi-notes", "35,40,44", "--bpm", "87.5" }, 35, 40, 44, 87.5 },
        { "kick", {}, 36, 36, 36, 120.0 },
        { "snare", {}, 38, 38, 38, 120.0 },
    };
    for (const auto& c : cases)
    {
        // The tempo in the folder name keeps the two drums cases from sharing an output folder.
        const auto out = scratch.get().getChildFile(juce::String("midi-") + c.mode + juce::String(c.bpm));
        juce::StringArray args { wav.getFullPathName(), "--mode", c.mode, "--midi", out.getFullPathName() };
        for (const auto& e : c.extra)
            args.add(e);
        std::ostringstream err;
        auto* old = std::cerr.rdbuf(err.rdbuf());
        std::ostringstream table;
        auto* oldOut = std::cout.rdbuf(table.rdbuf());
        const int status = runAnalyseCommand(args);
        // Restored before the assertion: a failing ASSERT leaves the function, and the streams
        // would be left pointing at destroyed buffers.
        std::cerr.rdbuf(old);
        std::cout.rdbuf(oldOut);
        ASSERT_EQ(status, 0) << err.str();

        const auto notes = notesIn(out.getChildFile("groove.mid"));
        ASSERT_EQ(notes.size(), found.size()) << c.mode;
        int loudest = 0;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // Within a tick (0.52 ms at 120 bpm, 960 per quarter) of the hit's onset.
            EXPECT_NEAR(notes[i].seconds, found[i].onset / 44100.0, 60.0 / c.bpm / 960.0 / 2.0 + 1e-9);
            // Channel 10, counted from 1, is General MIDI's percussion channel.
            EXPECT_EQ(notes[i].channel, 10);
            const int drum[] = { c.kick, c.snare, c.hat };
            EXPECT_EQ(notes[i].note, drum[static_cast<int>(HitMidi::classify(found[i]))]) << i;
            loudest = std::max(loudest, notes[i].velocity);
        }
        // Velocities are relative to the loudest hit, so some note must reach full scale.
        EXPECT_EQ(loudest, 127);
    }
}

TEST(HitMidi, VelocityFollowsTheLevelBelowTheLoudestHit)
{
    // The expected values fit 127 * 10^(below / 40), rounded: -20 dB gives 40.2, so 40. The floor
    // is 1, because velocity 0 would turn the note-on into a note-off. The -3 dB reference shows
    // that only the difference counts.
    const std::pair<float, int> cases[] = { { 0.0f, 127 }, { -6.0f, 90 }, { -20.0f, 40 },
                                            { -40.0f, 13 }, { -80.0f, 1 }, { -200.0f, 1 } };
    for (const auto& [below, velocity] : cases)
        EXPECT_EQ(HitMidi::velocityFor(-3.0f + below, -3.0f), velocity) << below;
}

// analyse and batch alike: a MIDI file per audio file at its path under
// the folder, the same notes from both, an empty one for silence (said so),
// none for a file that cannot be read, and the others still written.
TEST(HitMidi, EveryFileGetsItsOwnFileAndBadFilesNone)
{
    ScratchDir scratch("zuk-midi-test");
    ASSERT_TRUE(scratch.isReady());
    const auto in = scratch.get().getChildFile("in");
    in.getChildFile("sub").createDirectory();
    juce::AudioBuffer<float> silence(2, 44100);
    silence.clear();
    const auto quiet = in.getChildFile("quiet.wav");
    ASSERT_EQ(AudioFile::write(quiet, silence, 44100.0, AudioFile::formatForName(quiet, 0)), juce::String());
    const auto groove = in.getChildFile("sub/groove.wav");
    ASSERT_EQ(AudioFile::write(groove, playGroove().audio, 44100.0, AudioFile::formatForName(groove, 0)),
              juce::String());
    in.getChildFile("broken.wav").replaceWithText("RIFF, but not a wave file");

    std::vector<Note> notesOf[2];
    for (int command = 0; command < 2; ++command)
    {
        const auto midi = scratch.get().getChildFile(command == 0 ? "analysed" : "batched");
        // Both commands read the same input folder, and their outputs go beside it, so the second
        // run doesn't pick up files from the first.
        juce::StringArray args { in.getFullPathName() };
        if (command == 1)
            args.add(scratch.get().getChildFile("out").getFullPathName());
        args.addArray({ "--midi", midi.getFullPathName() });
        if (command == 0)
            args.addArray({ "--mode", "drums" });
        else
            args.addArray({ "mode=Drums", "--jobs", "1" });
        std::ostringstream out, err;
        auto* oldOut = std::cout.rdbuf(out.rdbuf());
        auto* oldErr = std::cerr.rdbuf(err.rdbuf());
        const int status = command == 0 ? runAnalyseCommand(args) : runBatchCommand(args);
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
        const auto said = out.str() + err.str();

        EXPECT_EQ(status, 1) << said; // the broken file
        EXPECT_NE(said.find("no hits"), std::string::npos) << said;
        EXPECT_NE(said.find("broken.wav"), std::string::npos) << said;
        // notesIn also expects the file to open and parse, so this demands a valid MIDI file
        // without notes, not a missing one.
        EXPECT_TRUE(notesIn(midi.getChildFile("quiet.mid")).empty());
        EXPECT_FALSE(midi.getChildFile("broken.mid").exists());
        notesOf[command] = notesIn(midi.getChildFile("sub/groove.mid"));
        // Eight bars of eight steps, one note per step.
        EXPECT_EQ(notesOf[command].size(), 64u);
    }
    ASSERT_EQ(notesOf[0].size(), notesOf[1].size());
    for (size_t i = 0; i < notesOf[0].size(); ++i)
    {
        // Exact equality of doubles is intended: equal ticks at an equal tempo convert to
        // identical seconds.
        EXPECT_EQ(notesOf[0][i].seconds, notesOf[1][i].seconds) << i;
        EXPECT_EQ(notesOf[0][i].note, notesOf[1][i].note) << i;
        EXPECT_EQ(notesOf[0][i].velocity, notesOf[1][i].velocity) << i;
    }
}

TEST(HitMidi, BadOptionsAreRefusedAndWriteNothing)
{
    ScratchDir scratch("zuk-midi-test");
    ASSERT_TRUE(scratch.isReady());
    juce::AudioBuffer<float> silence(1, 4410);
    silence.clear();
    const auto wav = scratch.get().getChildFile("a.wav");
    ASSERT_EQ(AudioFile::write(wav, silence, 44100.0, AudioFile::formatForName(wav, 0)), juce::String());
    const auto out = scratch.get().getChildFile("midi").getFullPathName();
    // Covers a missing value, too few notes, notes outside 0-127, tempos that are zero, have
    // trailing text or are not a number, and options given without --midi. A NaN compares false
    // with everything, so a plain "not above zero" test written as bpm <= 0 would let it through.
    const std::vector<std::vector<juce::String>> cases = {
        { "--midi" },
        { "--midi", out, "--midi-notes", "36,38" },
        { "--midi", out, "--midi-notes", "36,38,128" },
        { "--midi", out, "--midi-notes", "36,-1,42" },
        { "--midi", out, "--bpm", "0" },
        { "--midi", out, "--bpm", "120x" },
        { "--midi", out, "--bpm", "nan" },
        { "--bpm", "100" },
        { "--midi-notes", "36,38,42" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { wav.getFullPathName() };
        for (const auto& word : c)
            args.add(word);
        std::ostringstream err;
        auto* old = std::cerr.rdbuf(err.rdbuf());
        // Status 2 marks a refused command line, as opposed to the 1 returned when a file fails.
        // The wav itself is readable, so only the options can be at fault.
        EXPECT_EQ(runAnalyseCommand(args), 2) << args.joinIntoString(" ");
        std::cerr.rdbuf(old);
        // The cases share one output path, so a folder created by one case would make the later
        // checks fail too.
        EXPECT_FALSE(juce::File(out).exists()) << args.joinIntoString(" ");
    }
}
