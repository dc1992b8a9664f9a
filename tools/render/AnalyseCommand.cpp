/*
 * Measures kick, snare or drum audio files for the command line and prints the findings as a table
 * with a report, as JSON or as CSV. runAnalyseCommand parses the arguments, expands folders into a
 * list of items and settles the MIDI paths before any audio is read. analyseFile then turns each
 * item into a Result, and the format functions turn the Results into text. An error travels inside
 * its Result, so one bad file does not stop the rest. The Analyse functions at the top do the same
 * measurement for audio already in memory, and their KeyWindow also serves analyseFile.
 */
#include "AnalyseCommand.h"
#include "AudioFile.h"
#include "HitAnalyser.h"
#include "HitFeatures.h"
#include "HitMidi.h"
#include "ProgressLine.h"
#include "TextOutput.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace Analyse
{
// The buffer needs at least one channel; a mono buffer is fed as two equal channels. The analyser
// must be prepared, started, fed and finished in that order before its summary is made.
AnalysisSummary summarise(const juce::AudioBuffer<float>& audio, double sampleRate, Mode mode)
{
    auto analyser = std::make_unique<HitAnalyser>();
    analyser->prepare(sampleRate);
    analyser->start(mode);
    const float* left = audio.getReadPointer(0);
    const float* right = audio.getReadPointer(audio.getNumChannels() > 1 ? 1 : 0);
    // Stops before the end of the buffer if the analyser says it has stopped analysing.
    for (int k = 0; k < audio.getNumSamples() && analyser->isAnalysing(); ++k)
        analyser->processSample(left[k], right[k]);
    analyser->finish();
    return analyser->makeSummary();
}

// Blocks must come in file order and without gaps: received runs on across calls, so loudest is a
// position in the whole audio and not in the current block.
void KeyWindow::add(const float* const* channels, int numChannels, int n)
{
    for (int i = 0; i < n; ++i, ++received)
    {
        const float magnitude = std::abs(monoAt(channels, numChannels, i));
        // The first sample is taken whatever its value, so silence still gives a position. The
        // strict comparison keeps the earliest of equal peaks: magnitudes 0.2, 0.9, 0.9 leave
        // loudest at 1.
        if (received == 0 || magnitude > loudestMagnitude)
        {
            loudestMagnitude = magnitude;
            loudest = received;
        }
    }
}

// Five milliseconds before the loudest sample, but not before the audio begins. At 44100 Hz that
// is 220 samples: a peak at 1000 gives 780, a peak at 100 gives 0.
juce::int64 KeyWindow::start(double sampleRate) const
{
    return std::max<juce::int64>(0, loudest - static_cast<int>(0.005 * sampleRate));
}

// Runs from start() to the last sample received, cut to HitBuffers::capacity. Both start() and
// this can change with each add(), so ask once all the audio has gone in.
int KeyWindow::length(double sampleRate) const
{
    return static_cast<int>(std::min<juce::int64>(received - start(sampleRate), HitBuffers::capacity));
}

// The sum of the first two channels, not their mean; further channels are ignored. add() and the
// code that cuts out the window both use it, so the peak is sought in the same signal that is then
// measured.
float KeyWindow::monoAt(const float* const* channels, int numChannels, int i)
{
    // Summed onto zero, channel by channel, as it always was: the same bits.
    float sum = 0.0f;
    for (int c = 0; c < std::min(2, numChannels); ++c)
        sum += channels[c][i];
    return sum;
}

// Two steps, as the window's place is known only after the whole buffer has been scanned: find it,
// then copy that stretch to mono. Fewer than two samples give a default key.
KickKey kickKey(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary)
{
    if (audio.getNumSamples() < 2)
        return {};
    KeyWindow window;
    window.add(audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples());
    const auto start = static_cast<int>(window.start(sampleRate));
    std::vector<float> mono(static_cast<size_t>(window.length(sampleRate)));
    // Both pointers already stand at the window's start, so the loop counts from 0. With one
    // channel the second pointer repeats channel 0, but monoAt gets the real channel count and
    // does not add it twice.
    const float* from[2] { audio.getReadPointer(0, start),
                           audio.getReadPointer(std::min(1, audio.getNumChannels() - 1), start) };
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = KeyWindow::monoAt(from, audio.getNumChannels(), static_cast<int>(i));
    // The leading :: picks the global function that takes raw samples, not the overload being
    // defined here.
    return ::kickKey(mono.data(), static_cast<int>(mono.size()), sampleRate, summary);
}

// Does the full key search and keeps just the frequency; call kickKey instead when the glide or
// the fundamental is wanted too.
double kickKeyPitch(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary)
{
    return kickKey(audio, sampleRate, summary).hz;
}
} // namespace Analyse

namespace
{
using TextOutput::fixed;
using TextOutput::jsonNumber;
using TextOutput::jsonString;

const char* const usage = "usage: zuk-render analyse PATH... [--mode kick|snare|drums] [--json|--csv]\n"
                          "                          [--midi OUT_DIR [--midi-notes K,S,H] [--bpm X]]";
// Looked up both by modeIndex() and by the summary's mode number, so the order must follow
// modeIndex().
const char* const modeNames[] { "kick", "snare", "drums" };

// For bad arguments: returns 2, while the command returns 1 when files fail, so a script can tell
// the two apart. The text goes to the error stream and leaves standard output empty.
int refuse(const juce::String& message)
{
    std::cerr << "analyse: " << message << "\n" << usage << std::endl;
    return 2;
}

struct Options
{
    juce::StringArray paths;
    Mode mode = Mode::kick;
    // Both false means the readable table; parseArguments refuses both together.
    bool json = false, csv = false;
    juce::String midiDir; // empty: no MIDI files
    HitMidi::Options midi;
};

// Returns an error message, empty on success.
juce::String parseArguments(const juce::StringArray& args, Options& options)
{
    // Remembered apart because the values in options.midi do not show whether they were typed or
    // are defaults.
    bool notesGiven = false, bpmGiven = false;
    for (int i = 0; i < args.size(); ++i)
    {
        // A reference to the flag itself: it still names the flag after a branch has moved i on to
        // the value.
        const juce::String& arg = args[i];
        // "--flag value" or "--flag=value"; false when there is none.
        const auto valueOf = [&](const char* flag, juce::String& value)
        {
            if (arg == flag)
            {
                if (i + 1 >= args.size() || args[i + 1].isEmpty())
                    return false;
                // Moves the loop's own index, so the value is not read again as a path on the next
                // turn.
                value = args[++i];
                return true;
            }
            // Splits at the first '=', so the value may hold more of them: "--midi=a=b" gives
            // "a=b".
            value = arg.fromFirstOccurrenceOf("=", false, false);
            return value.isNotEmpty();
        };
        if (arg == "--json")
        {
            options.json = true;
        }
        else if (arg == "--csv")
        {
            options.csv = true;
        }
        else if (arg == "--mode" || arg.startsWith("--mode="))
        {
            juce::String value;
            if (arg == "--mode")
            {
                // An empty value passes this test and is turned away below as an unknown mode.
                if (i + 1 >= args.size())
                    return "--mode needs kick, snare or drums";
                value = args[++i];
            }
            else
            {
                value = arg.fromFirstOccurrenceOf("=", false, false);
            }
            bool known = false;
            // Upper and lower case count as equal, so "Snare" is accepted.
            for (const Mode m : allModes)
                if (value.equalsIgnoreCase(modeNames[modeIndex(m)]))
                {
                    options.mode = m;
                    known = true;
                }
            if (!known)
                return "unknown mode \"" + value + "\" (kick, snare or drums)";
        }
        else if (arg == "--midi" || arg.startsWith("--midi="))
        {
            if (!valueOf("--midi", options.midiDir))
                return "--midi needs a folder";
        }
        else if (arg == "--midi-notes" || arg.startsWith("--midi-notes="))
        {
            juce::String value;
            if (!valueOf("--midi-notes", value))
                return "--midi-notes needs three notes: kick,snare,hat";
            if (const auto error = HitMidi::parseNotes(value, options.midi.notes); error.isNotEmpty())
                return error;
            notesGiven = true;
        }
        else if (arg == "--bpm" || arg.startsWith("--bpm="))
        {
            juce::String value;
            if (!valueOf("--bpm", value))
                return "--bpm needs a tempo";
            if (const auto error = HitMidi::parseBpm(value, options.midi.bpm); error.isNotEmpty())
                return error;
            bpmGiven = true;
        }
        else if (arg.startsWith("-"))
        {
            // Anything else that starts with '-' is taken for a mistyped option. A file with such
            // a name can be given as "./-name.wav".
            return "unknown option " + arg;
        }
        else
        {
            options.paths.add(arg);
        }
    }
    // These checks wait until all arguments are read, so the order in which options are given does
    // not matter.
    if (options.paths.isEmpty())
        return "no file or folder given";
    if (options.json && options.csv)
        return "--json and --csv: give one";
    // If both were given without --midi, the message names --midi-notes.
    if ((notesGiven || bpmGiven) && options.midiDir.isEmpty())
        return juce::String(notesGiven ? "--midi-notes" : "--bpm") + " is for --midi";
    // Copied after the loop, so --mode also reaches the MIDI options when it follows --midi.
    options.midi.mode = options.mode;
    return {};
}

// For a file that cannot be opened just the path is set and the rate stays 0. The text and JSON
// formatters divide by the rate, so they must get only Results without an error.
struct FileInfo
{
    juce::String path;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthSamples = 0;
};

// One analysed file: what was read, the summary and the kick's key.
struct Result
{
    FileInfo info;
    juce::String error; // the file could not be analysed
    AnalysisSummary summary {};
    double keyHz = 0.0;
    KickKey key;
    // Filled in kick mode alone; the JSON, table and CSV formatters read an empty name as "no
    // pitch" and leave out the values that depend on it.
    NoteName note;
    std::vector<HitMidi::Hit> hits; // with --midi: every hit of the file
};

std::string signedCents(double cents)
{
    const auto text = fixed(cents, 0);
    return text != "0" && cents > 0.0 ? "+" + text : text;
}

// The kick and snare sections appear in their own mode; the shares of every hit and the levels are
// printed in all modes. Needs a Result without an error, as the length in seconds is divided by
// the sample rate.
std::string formatText(const Result& r)
{
    const FileInfo& info = r.info;
    const AnalysisSummary& s = r.summary;
    std::ostringstream o;
    const double seconds = info.lengthSamples / info.sampleRate;
    o << "file: " << info.path << " (" << fixed(info.sampleRate, 0) << " Hz, " << info.channels << " ch, "
      << fixed(seconds, 2) << " s)\n";
    o << "mode: " << modeNames[s.mode] << "   hits: " << s.hitCount << (s.valid ? "" : " (no hit: nothing measured)")
      << "   active audio: " << fixed(s.activeSeconds, 2) << " s   hits per second: " << fixed(s.hitsPerSecond, 2)
      << "\n";

    if (s.mode == modeIndex(Mode::kick))
    {
        o << "\nkick\n";
        if (s.kickPitchHz > 0.0f)
        {
            o << "  key: " << r.note.name << " " << signedCents(r.note.cents) << " cents (" << fixed(r.keyHz, 2)
              << " Hz)\n";
            // A start of 0 means no glide was found, and the line is left out.
            if (r.key.glideStartHz > 0.0)
                o << "  glides from " << fixed(r.key.glideStartHz, 1) << " Hz to " << fixed(r.key.glideEndHz, 1)
                  << " Hz\n";
            // Fractions are stored as 0..1 and shown as percentages: 0.85 prints as 85 %.
            o << "  pitch: " << fixed(s.kickPitchHz, 1) << " Hz   start: " << fixed(s.kickStartPitchHz, 1)
              << " Hz   glide: " << fixed(s.kickGlideTimeMs, 1)
              << " ms   pitched hits: " << fixed(s.pitchedFraction * 100.0, 0) << " %\n";
            o << "  pitch at:";
            for (int i = 0; i < AnalysisSummary::numPitchTimes; ++i)
                o << (i ? ", " : " ") << fixed(s.pitchTimesMs[i], 0) << " ms " << fixed(s.pitchAtHz[i], 1) << " Hz";
            o << "\n";
        }
        else
        {
            o << "  pitch: none found (pitched hits: " << fixed(s.pitchedFraction * 100.0, 0) << " %)\n";
        }
        // A polarity of 0 is shown as +1.
        o << "  decay (30 dB, below 150 Hz): " << fixed(s.kickDecayMs, 1) << " ms   crest: " << fixed(s.kickCrestDb, 1)
          << " dB   polarity: " << (s.polarity >= 0 ? "+1" : "-1") << "\n";
        o << "  band shares: 30-60 Hz " << fixed(s.kickShare30to60, 1) << " dB, 60-120 Hz "
          << fixed(s.kickShare60to120, 1) << " dB, 200-400 Hz " << fixed(s.kickShare200to400, 1) << " dB, 2-5 kHz "
          << fixed(s.kickShare2kTo5k, 1) << " dB\n";
    }
    else if (s.mode == modeIndex(Mode::snare))
    {
        o << "\nsnare\n";
        o << "  body: " << fixed(s.snareBodyHz, 1) << " Hz\n";
        o << "  ring: ";
        if (s.snareRingHz > 0.0f)
            o << fixed(s.snareRingHz, 1) << " Hz, " << fixed(s.snareRingProminenceDb, 1)
              << " dB above its neighbourhood";
        else
            o << "none";
        o << " (found in " << fixed(s.ringFraction * 100.0, 0) << " % of hits)\n";
        o << "  decay (20 dB): " << fixed(s.snareDecayMs, 1) << " ms   crest: " << fixed(s.snareCrestDb, 1) << " dB\n";
        o << "  band shares: 150-250 Hz " << fixed(s.snareShare150to250, 1) << " dB, 3-6 kHz "
          << fixed(s.snareShare3kTo6k, 1) << " dB, 5-12 kHz " << fixed(s.snareShare5kTo12k, 1) << " dB\n";
    }

    o << "\nevery hit\n";
    o << "  band shares: 30-90 Hz " << fixed(s.share30to90, 1) << " dB, 90-400 Hz " << fixed(s.share90to400, 1)
      << " dB, 400-2500 Hz " << fixed(s.share400to2500, 1) << " dB, 2.5-8 kHz " << fixed(s.share2500to8000, 1)
      << " dB, 8-16 kHz " << fixed(s.share8kTo16k, 1) << " dB\n";
    o << "  crest: " << fixed(s.crestDb, 1) << " dB\n";

    o << "\nlevels (non-silent audio)\n";
    o << "  peak: " << fixed(s.peakDb, 2) << " dBFS   rms: " << fixed(s.rmsDb, 2)
      << " dBFS   crest: " << fixed(s.overallCrestDb, 2) << " dB\n";
    o << "  correlation: " << fixed(s.correlation, 3) << "   mid share: " << fixed(s.midShareDb, 2) << " dB\n";
    return o.str();
}

// Ends with a line break just as formatJson does, which the array output relies on when it removes
// the last character.
std::string errorJson(const Result& r)
{
    return "{\n  \"file\": " + jsonString(r.info.path) + ",\n  \"error\": " + jsonString(r.error) + "\n}\n";
}

// Builds the JSON by hand: facts about the file and the kick's key first, then the summary as a
// nested object. Text that comes from outside, such as the path, goes through jsonString.
std::string formatJson(const Result& r)
{
    const FileInfo& info = r.info;
    const AnalysisSummary& s = r.summary;
    std::ostringstream o;
    // Each line ends in a comma unless last is set. A field added after midShareDb must take over
    // that flag, or the JSON becomes invalid.
    const auto field = [&o](const char* name, const std::string& value, bool last = false)
    { o << "    \"" << name << "\": " << value << (last ? "\n" : ",\n"); };
    const auto list = [](const float* values, int n)
    {
        std::string out = "[";
        for (int i = 0; i < n; ++i)
            out += (i ? ", " : "") + jsonNumber(values[i]);
        return out + "]";
    };

    o << "{\n";
    o << "  \"file\": " << jsonString(info.path) << ",\n";
    o << "  \"fileSampleRate\": " << jsonNumber(info.sampleRate) << ",\n";
    o << "  \"channels\": " << info.channels << ",\n";
    o << "  \"lengthSeconds\": " << jsonNumber(info.lengthSamples / info.sampleRate) << ",\n";
    o << "  \"mode\": \"" << modeNames[s.mode] << "\",\n";
    if (s.mode == modeIndex(Mode::kick))
    {
        // Without a note the key's fields are still written, as null, so a kick object has the
        // same members whether or not a pitch was found.
        const bool pitched = !r.note.name.empty();
        o << "  \"kickNote\": " << (pitched ? jsonString(r.note.name) : "null") << ",\n";
        // Rounded to one decimal: 12.34 becomes 123.4, then 123, then 12.3.
        o << "  \"kickCents\": " << (pitched ? jsonNumber(std::round(r.note.cents * 10.0) / 10.0) : "null") << ",\n";
        o << "  \"kickKeyHz\": " << (pitched ? jsonNumber(r.keyHz) : "null") << ",\n";
        // One test for both ends of the glide, so they are either both numbers or both null.
        const bool glides = pitched && r.key.glideStartHz > 0.0;
        // Has its own test: it can be null although the note is known.
        o << "  \"kickFundamentalHz\": "
          << (pitched && r.key.fundamentalHz > 0.0 ? jsonNumber(r.key.fundamentalHz) : "null") << ",\n";
        o << "  \"kickGlideStartHz\": " << (glides ? jsonNumber(r.key.glideStartHz) : "null") << ",\n";
        o << "  \"kickGlideEndHz\": " << (glides ? jsonNumber(r.key.glideEndHz) : "null") << ",\n";
    }
    // The summary's values are written as stored, for all modes. A kick pitch that was not found
    // stays a number here, unlike the null fields above.
    o << "  \"summary\": {\n";
    field("version", std::to_string(s.version));
    field("mode", std::to_string(s.mode));
    field("valid", s.valid ? "true" : "false");
    field("hitCount", std::to_string(s.hitCount));
    field("activeSeconds", jsonNumber(s.activeSeconds));
    field("sampleRate", jsonNumber(s.sampleRate));
    field("kickPitchHz", jsonNumber(s.kickPitchHz));
    field("kickStartPitchHz", jsonNumber(s.kickStartPitchHz));
    field("kickGlideTimeMs", jsonNumber(s.kickGlideTimeMs));
    field("kickDecayMs", jsonNumber(s.kickDecayMs));
    field("kickCrestDb", jsonNumber(s.kickCrestDb));
    field("kickShare30to60", jsonNumber(s.kickShare30to60));
    field("kickShare60to120", jsonNumber(s.kickShare60to120));
    field("kickShare200to400", jsonNumber(s.kickShare200to400));
    field("kickShare2kTo5k", jsonNumber(s.kickShare2kTo5k));
    field("pitchTimesMs", list(s.pitchTimesMs, AnalysisSummary::numPitchTimes));
    field("pitchAtHz", list(s.pitchAtHz, AnalysisSummary::numPitchTimes));
    field("pitchedFraction", jsonNumber(s.pitchedFraction));
    field("polarity", std::to_string(s.polarity));
    field("snareBodyHz", jsonNumber(s.snareBodyHz));
    field("snareRingHz", jsonNumber(s.snareRingHz));
    field("snareRingProminenceDb", jsonNumber(s.snareRingProminenceDb));
    field("ringFraction", jsonNumber(s.ringFraction));
    field("snareShare150to250", jsonNumber(s.snareShare150to250));
    field("snareShare3kTo6k", jsonNumber(s.snareShare3kTo6k));
    field("snareShare5kTo12k", jsonNumber(s.snareShare5kTo12k));
    field("snareDecayMs", jsonNumber(s.snareDecayMs));
    field("snareCrestDb", jsonNumber(s.snareCrestDb));
    field("share30to90", jsonNumber(s.share30to90));
    field("share90to400", jsonNumber(s.share90to400));
    field("share400to2500", jsonNumber(s.share400to2500));
    field("share2500to8000", jsonNumber(s.share2500to8000));
    field("share8kTo16k", jsonNumber(s.share8kTo16k));
    field("crestDb", jsonNumber(s.crestDb));
    field("peakDb", jsonNumber(s.peakDb));
    field("rmsDb", jsonNumber(s.rmsDb));
    field("overallCrestDb", jsonNumber(s.overallCrestDb));
    field("hitsPerSecond", jsonNumber(s.hitsPerSecond));
    field("correlation", jsonNumber(s.correlation));
    field("midShareDb", jsonNumber(s.midShareDb), true);
    o << "  }\n}\n";
    return o.str();
}

// Each mode has its own header, and the cells below must be pushed in the same order and number.
// Failed files get no row; their errors have already gone to the error stream.
std::string formatTable(const std::vector<Result>& results, Mode mode)
{
    std::vector<std::vector<std::string>> rows;
    if (mode == Mode::kick)
        rows.push_back({ "file", "hits", "pitch Hz", "note", "cents", "glide ms", "decay ms", "peak dBFS", "rms dBFS",
                         "crest dB" });
    else if (mode == Mode::snare)
        rows.push_back(
            { "file", "hits", "body Hz", "ring Hz", "ring dB", "decay ms", "peak dBFS", "rms dBFS", "crest dB" });
    else
        rows.push_back({ "file", "hits", "hits/s", "peak dBFS", "rms dBFS", "crest dB", "correlation" });

    for (const auto& r : results)
    {
        if (r.error.isNotEmpty())
            continue;
        const auto& s = r.summary;
        std::vector<std::string> row { r.info.path.toStdString(), std::to_string(s.hitCount) };
        // Shared because the three level columns sit in different places: last for kick and snare,
        // before the correlation for drums.
        const auto levels = [&]
        {
            row.push_back(fixed(s.peakDb, 1));
            row.push_back(fixed(s.rmsDb, 1));
            row.push_back(fixed(s.overallCrestDb, 1));
        };
        if (mode == Mode::kick)
        {
            const bool pitched = !r.note.name.empty();
            row.push_back(pitched ? fixed(r.keyHz, 1) : "-");
            row.push_back(pitched ? r.note.name : "-");
            row.push_back(pitched ? signedCents(r.note.cents) : "-");
            // The glide needs a pitch, while the decay on the next line needs just a valid
            // summary, so an unpitched kick can still show its decay.
            row.push_back(pitched ? fixed(s.kickGlideTimeMs, 0) : "-");
            row.push_back(s.valid ? fixed(s.kickDecayMs, 0) : "-");
            levels();
        }
        else if (mode == Mode::snare)
        {
            row.push_back(s.valid ? fixed(s.snareBodyHz, 0) : "-");
            row.push_back(s.snareRingHz > 0.0f ? fixed(s.snareRingHz, 0) : "-");
            row.push_back(s.snareRingHz > 0.0f ? fixed(s.snareRingProminenceDb, 1) : "-");
            row.push_back(s.valid ? fixed(s.snareDecayMs, 0) : "-");
            levels();
        }
        else
        {
            row.push_back(fixed(s.hitsPerSecond, 2));
            levels();
            row.push_back(fixed(s.correlation, 2));
        }
        rows.push_back(std::move(row));
    }
    return TextOutput::table(rows, { 3 });
}

// One row per file, failed ones included, with the same 18 columns in every mode. Columns that do
// not belong to the mode stay empty, so files from different runs can be joined.
std::string formatCsv(const std::vector<Result>& results)
{
    using TextOutput::csvField;
    using TextOutput::csvNumber;
    std::string o = "file,error,mode,hits,kickPitchHz,kickNote,kickCents,kickGlideTimeMs,kickDecayMs,snareBodyHz,"
                    "snareRingHz,snareRingProminenceDb,snareDecayMs,peakDb,rmsDb,overallCrestDb,kickGlideStartHz,"
                    "kickGlideEndHz\n";
    for (const auto& r : results)
    {
        o += csvField(r.info.path) + "," + csvField(r.error);
        if (r.error.isEmpty())
        {
            const auto& s = r.summary;
            const bool kick = s.mode == modeIndex(Mode::kick), pitched = kick && !r.note.name.empty();
            o += std::string(",") + modeNames[s.mode] + "," + std::to_string(s.hitCount);
            // The kickPitchHz column holds the key's frequency, the one the note and cents belong
            // to, not the summary's field of the same name.
            o += "," + (pitched ? csvNumber(r.keyHz) : "") + "," + (pitched ? r.note.name : "") + ","
                + (pitched ? csvNumber(std::round(r.note.cents * 10.0) / 10.0) : "");
            o += "," + (pitched ? csvNumber(s.kickGlideTimeMs) : "") + "," + (kick ? csvNumber(s.kickDecayMs) : "");
            const bool snare = s.mode == modeIndex(Mode::snare);
            // The ring's two columns are empty when no ring was found; the body and decay are
            // written for every snare file.
            o += "," + (snare ? csvNumber(s.snareBodyHz) : "") + ","
                + (snare && s.snareRingHz > 0.0f ? csvNumber(s.snareRingHz) : "") + ","
                + (snare && s.snareRingHz > 0.0f ? csvNumber(s.snareRingProminenceDb) : "") + ","
                + (snare ? csvNumber(s.snareDecayMs) : "");
            o += "," + csvNumber(s.peakDb) + "," + csvNumber(s.rmsDb) + "," + csvNumber(s.overallCrestDb);
            const bool glides = pitched && r.key.glideStartHz > 0.0;
            o +=
                "," + (glides ? csvNumber(r.key.glideStartHz) : "") + "," + (glides ? csvNumber(r.key.glideEndHz) : "");
        }
        else
        {
            // Empty cells for the columns after error, keeping the row as wide as the header. A
            // new column needs another comma here too.
            o += ",,,,,,,,,,,,,,,,";
        }
        o += "\n";
    }
    return o;
}

// Never prints an error itself: it returns a Result with error set and whatever was known by then.
// shownPath is the name for output, file the one opened.
Result analyseFile(const juce::File& file, const juce::String& shownPath, const Options& options)
{
    const Mode mode = options.mode;
    Result r;
    r.info.path = shownPath;
    AudioFile::Reader reader;
    if (auto error = reader.open(file); error.isNotEmpty())
    {
        r.error = error;
        return r;
    }
    const double rate = reader.sampleRate();
    const int channels = reader.channels();
    r.info.sampleRate = rate;
    r.info.channels = channels;
    r.info.lengthSamples = reader.frames();
    // Written as a negated range so that a rate that is not a number is refused as well.
    if (!(rate >= HitAnalyser::minSampleRate && rate <= HitAnalyser::maxSampleRate))
    {
        r.error = "sample rate " + juce::String(rate) + " Hz is outside 8000..384000 Hz";
        return r;
    }

    // One pass over the file: the analysis run (the raw pairs, a mono file
    // doubled), the loudest sample for the kick's key and every hit for
    // the MIDI file; the key window is read again afterwards.
    auto analyser = std::make_unique<HitAnalyser>();
    analyser->prepare(rate);
    analyser->start(mode);
    Analyse::KeyWindow key;
    std::unique_ptr<HitMidi::HitLog> log;
    // Without --midi the log stays null and collecting hits is skipped.
    if (options.midiDir.isNotEmpty())
        log = std::make_unique<HitMidi::HitLog>(rate);
    std::unique_ptr<ProgressLine> progress;
    // Files of 30 seconds or more get a progress line; at 44100 Hz that is 1323000 frames.
    if (static_cast<double>(reader.frames()) / rate >= 30.0)
        progress =
            std::make_unique<ProgressLine>(std::cerr, ProgressLine::stderrIsTerminal(), "analysing " + shownPath);

    constexpr int chunk = 8192;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(chunk));
    // Points into buffers, so it must be filled again whenever those vectors are resized.
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    juce::int64 done = 0;
    // A count of 0 or less ends the loop. Whether that was the end of the file or a failure is
    // decided by reader.error() below.
    for (int n; (n = reader.read(pointers.data(), chunk)) > 0;)
    {
        const float* left = pointers[0];
        const float* right = pointers[channels > 1 ? 1 : 0];
        // The analyser may stop before the file ends, but reading goes on: the key window and the
        // hit log still need the rest.
        if (analyser->isAnalysing())
            analyser->processRun(left, right, n);
        // Gets the real channel count, not the doubled pair, so a mono file is summed once.
        if (mode == Mode::kick)
            key.add(pointers.data(), channels, n);
        if (log != nullptr)
            log->add(left, right, n);
        done += n;
        if (progress != nullptr)
            progress->update(static_cast<double>(done) / static_cast<double>(reader.frames()));
    }
    // Done before the error check, so the progress line is closed even when reading failed.
    if (progress != nullptr)
        progress->finish();
    if (reader.error().isNotEmpty())
    {
        r.error = reader.error();
        return r;
    }
    analyser->finish();
    r.summary = analyser->makeSummary();

    // The same lower limit of two samples as in Analyse::kickKey, whose steps this repeats with
    // the window read from the file.
    if (mode == Mode::kick && reader.frames() >= 2)
    {
        const int length = key.length(rate);
        std::vector<float> mono(static_cast<size_t>(length));
        // The window may be longer than a chunk. Growing a vector can move its storage, hence the
        // new pointers in the next loop.
        for (auto& b : buffers)
            b.resize(static_cast<size_t>(length));
        for (size_t c = 0; c < buffers.size(); ++c)
            pointers[c] = buffers[c].data();
        // A short read counts as a failure too, because the rest of the buffers would not hold the
        // window's samples. The reader may then have no error text of its own, so one is supplied.
        if (!reader.seek(key.start(rate)) || reader.read(pointers.data(), length) != length)
        {
            r.error = reader.error().isNotEmpty() ? reader.error() : juce::String("cannot read the file again");
            return r;
        }
        for (int i = 0; i < length; ++i)
            mono[static_cast<size_t>(i)] = Analyse::KeyWindow::monoAt(pointers.data(), channels, i);
        r.key = kickKey(mono.data(), length, rate, r.summary);
        r.keyHz = r.key.hz;
        r.note = nearestNote(r.keyHz);
    }
    if (log != nullptr)
    {
        // Closes the log after the last block; its hits are taken after that.
        log->finish();
        r.hits = log->hits();
    }
    return r;
}

// Puts two spaces before each line but none after a final line break: "a\nb\n" becomes "  a\n
// b\n".
std::string indented(const std::string& text)
{
    std::string out = "  ";
    for (size_t i = 0; i < text.size(); ++i)
    {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += "  ";
    }
    return out;
}
} // namespace

// Returns 2 for arguments it refuses, 1 if there was nothing to analyse or any file failed, else
// 0. Results go to standard output, and notes and errors to the error stream, so the output can be
// piped.
int runAnalyseCommand(const juce::StringArray& args)
{
    Options options;
    if (const juce::String error = parseArguments(args, options); error.isNotEmpty())
        return refuse(error);

    // Every file named, and every audio file under every folder named, in
    // order; each one's MIDI file goes to the same path under the MIDI
    // folder as the audio under the folder named (a file named alone: its
    // name), with .mid for its extension.
    struct Item
    {
        juce::File file;
        juce::String shown, midiPath;
    };
    std::vector<Item> items;
    bool folderGiven = false;
    for (const auto& path : options.paths)
    {
        // A path that is not a folder is queued without asking whether it exists; a missing file
        // shows up as its own error in analyseFile.
        const auto f = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        if (f.isDirectory())
        {
            folderGiven = true;
            int others = 0;
            std::vector<Item> found;
            // For the folder "kits" holding "808/boom.wav", the name shown is "kits/808/boom.wav"
            // and the MIDI path "808/boom.mid".
            for (const auto& relative : AudioFile::findUnder(f, others))
                found.push_back({ f.getChildFile(relative), (path.endsWithChar('/') ? path : path + "/") + relative,
                                  relative.upToLastOccurrenceOf(".", false, false) + ".mid" });
            if (found.empty())
                std::cerr << "analyse: no audio files in " << path << std::endl;
            items.insert(items.end(), found.begin(), found.end());
        }
        else
        {
            items.push_back({ f, path, f.getFileNameWithoutExtension() + ".mid" });
        }
    }
    // Reached with an empty list when every path was a folder without audio; each has been
    // reported above.
    if (items.empty())
        return 1;

    // A default File stands for "no MIDI wanted" and is tested that way below.
    const auto midiDir = options.midiDir.isNotEmpty()
        ? juce::File::getCurrentWorkingDirectory().getChildFile(options.midiDir)
        : juce::File();
    if (midiDir != juce::File())
    {
        if (midiDir.existsAsFile())
            return refuse("--midi " + options.midiDir + " is a file, not a folder");
        // Two inputs must not write the same MIDI file.
        std::map<juce::String, juce::String> writers;
        // emplace leaves an existing entry alone, so at->second is the first file to claim the
        // path. "a/kick.wav" and "b/kick.wav" named alone both map to "kick.mid" and are refused
        // before anything is analysed or written.
        for (const auto& item : items)
            if (const auto [at, added] = writers.emplace(item.midiPath, item.shown); !added)
                return refuse(at->second + " and " + item.shown + " would both write "
                              + midiDir.getChildFile(item.midiPath).getFullPathName());
    }

    std::vector<Result> results;
    int failed = 0;
    for (const auto& item : items)
    {
        results.push_back(analyseFile(item.file, item.shown, options));
        // Valid until the next push_back, which may move the vector's elements; it is not used
        // beyond this turn.
        auto& r = results.back();
        if (r.error.isEmpty() && midiDir != juce::File())
        {
            const auto target = midiDir.getChildFile(item.midiPath);
            const auto midi = HitMidi::makeFile(r.hits, r.info.sampleRate, options.midi, item.file.getFileName());
            // A failed write becomes the file's error, so its measurements are then left out of
            // the output as well. A file without hits still gets its MIDI file, with a note saying
            // that it is empty.
            if (const auto error = HitMidi::write(target, midi); error.isNotEmpty())
                r.error = error;
            else if (r.hits.empty())
                std::cerr << "analyse: " << item.shown << ": no hits found; " << target.getFullPathName()
                          << " has no notes" << std::endl;
            else
                std::cerr << "analyse: " << item.shown << ": " << r.hits.size()
                          << (r.hits.size() == 1 ? " note in " : " notes in ") << target.getFullPathName() << std::endl;
            // The hits are not needed after the MIDI file, so a long list of files does not keep
            // them all in memory.
            r.hits = {};
        }
        // Counts failures of both the analysis and the MIDI writing, once per file.
        if (r.error.isNotEmpty())
        {
            ++failed;
            std::cerr << "analyse: " << item.shown << ": " << r.error << std::endl;
        }
    }

    if (options.csv)
    {
        std::cout << formatCsv(results);
    }
    else if (options.json)
    {
        // A folder gives an array even if it holds one file, so the shape of the output follows
        // from the arguments and not from the folder's contents.
        if (results.size() == 1 && !folderGiven)
        {
            std::cout << (failed ? errorJson(results[0]) : formatJson(results[0]));
        }
        else
        {
            std::cout << "[\n";
            for (size_t k = 0; k < results.size(); ++k)
            {
                auto object = results[k].error.isEmpty() ? formatJson(results[k]) : errorJson(results[k]);
                // Removed so that the comma can follow the closing brace on the same line.
                object.pop_back(); // its line break
                std::cout << indented(object) << (k + 1 < results.size() ? ",\n" : "\n");
            }
            std::cout << "]\n";
        }
    }
    else if (results.size() - static_cast<size_t>(failed) > 0)
    {
        // Skipped when every file failed, so no bare header is printed.
        std::cout << formatTable(results, options.mode);
        // The full report comes with a single file. That one cannot have failed, as at least one
        // success is needed to get here.
        if (results.size() == 1)
            std::cout << "\n" << formatText(results[0]);
    }
    std::cout << std::flush;
    return failed > 0 ? 1 : 0;
}
