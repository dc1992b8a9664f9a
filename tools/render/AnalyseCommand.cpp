#include "AnalyseCommand.h"
#include "AudioFile.h"
#include "HitAnalyser.h"
#include "HitFeatures.h"
#include "TextOutput.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace Analyse
{
AnalysisSummary summarise(const juce::AudioBuffer<float>& audio, double sampleRate, Mode mode)
{
    auto analyser = std::make_unique<HitAnalyser>();
    analyser->prepare(sampleRate);
    analyser->start(mode);
    const float* left = audio.getReadPointer(0);
    const float* right = audio.getReadPointer(audio.getNumChannels() > 1 ? 1 : 0);
    for (int k = 0; k < audio.getNumSamples() && analyser->isAnalysing(); ++k)
        analyser->processSample(left[k], right[k]);
    analyser->finish();
    return analyser->makeSummary();
}

Note nearestNote(double hz)
{
    if (!(hz > 0.0) || !std::isfinite(hz))
        return {};
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // MIDI numbering: A4 = 69, C4 = 60, C-1 = 0.
    const double semitones = 69.0 + 12.0 * std::log2(hz / 440.0);
    const double nearest = std::round(semitones);
    const int number = static_cast<int>(nearest);
    const int octave = static_cast<int>(std::floor(number / 12.0)) - 1;
    const int pitchClass = ((number % 12) + 12) % 12;
    double cents = 100.0 * (semitones - nearest);
    if (std::abs(cents) < 0.005)
        cents = 0.0;
    return { juce::String(names[pitchClass]) + juce::String(octave), cents };
}

// The analysis' pitch is the median of the periods from 40 ms on, which is
// right for the plug-in's purpose (the body it shapes) but lands sharp of
// the settled note when the glide is still running at 40 ms: a 35 ms glide
// time reads some 40 cents high. A key needs the settled note, so the
// loudest hit is tracked again, low-passed just above the analysis' pitch,
// and the note is the median of the last third of its periods while it
// still rings well above its noise.
double kickKeyPitch(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary)
{
    const double guide = summary.kickPitchHz;
    if (!(guide > 0.0) || audio.getNumSamples() < 2)
        return 0.0;

    // Mono, from just before the loudest sample (the loudest hit's attack).
    const int length = audio.getNumSamples();
    std::vector<float> mono(static_cast<size_t>(length));
    for (int c = 0; c < std::min(2, audio.getNumChannels()); ++c)
        juce::FloatVectorOperations::add(mono.data(), audio.getReadPointer(c), length);
    int loudest = 0;
    for (int i = 1; i < length; ++i)
        if (std::abs(mono[static_cast<size_t>(i)]) > std::abs(mono[static_cast<size_t>(loudest)]))
            loudest = i;
    const int start = std::max(0, loudest - static_cast<int>(0.005 * sampleRate));
    const int n = std::min(length - start, HitBuffers::capacity);

    auto fft = std::make_unique<AnalysisFft>();
    // Periods from 0.4 to 2.5 times the analysis' pitch count: the settled
    // note lies below it (a shortened tail can leave it five semitones
    // sharp), the click and the harmonics above.
    const int count = trackPitch(*fft, mono.data() + start, n, HitBuffers::maxPoints, 0.4 * guide, 2.5 * guide,
                                 1.6 * guide, sampleRate);
    float loudestCycle = 0.0f;
    for (int i = 0; i < count; ++i)
        loudestCycle = std::max(loudestCycle, fft->hit.points[i].cyclePeak);

    // The hit's own periods: from the attack until it has decayed by 26 dB,
    // or until the pitch jumps up again (the next hit).
    std::vector<float> ringing;
    for (int i = 0; i < count; ++i)
    {
        const auto& p = fft->hit.points[i];
        if (p.timeMs < 5.0f)
            continue;
        if (p.cyclePeak < 0.05f * loudestCycle)
        {
            if (!ringing.empty())
                break;
            continue;
        }
        if (!ringing.empty() && p.frequencyHz > 1.08f * ringing.back())
            break;
        ringing.push_back(p.frequencyHz);
    }
    if (ringing.size() < 4)
        return guide;
    std::vector<float> tail(ringing.end() - static_cast<std::ptrdiff_t>(std::max<size_t>(3, ringing.size() / 3)),
                            ringing.end());
    std::sort(tail.begin(), tail.end());
    return tail.size() % 2 ? tail[tail.size() / 2] : 0.5 * (tail[tail.size() / 2 - 1] + tail[tail.size() / 2]);
}
} // namespace Analyse

namespace
{
using TextOutput::fixed;
using TextOutput::jsonNumber;
using TextOutput::jsonString;

const char* const usage = "usage: zuk-render analyse PATH... [--mode kick|snare|drums] [--json|--csv]";
const char* const modeNames[] { "kick", "snare", "drums" };

int refuse(const juce::String& message)
{
    std::cerr << "analyse: " << message << "\n" << usage << std::endl;
    return 2;
}

struct Options
{
    juce::StringArray paths;
    Mode mode = Mode::kick;
    bool json = false, csv = false;
};

// Returns an error message, empty on success.
juce::String parseArguments(const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const juce::String& arg = args[i];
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
                if (i + 1 >= args.size())
                    return "--mode needs kick, snare or drums";
                value = args[++i];
            }
            else
            {
                value = arg.fromFirstOccurrenceOf("=", false, false);
            }
            bool known = false;
            for (const Mode m : allModes)
                if (value.equalsIgnoreCase(modeNames[modeIndex(m)]))
                {
                    options.mode = m;
                    known = true;
                }
            if (!known)
                return "unknown mode \"" + value + "\" (kick, snare or drums)";
        }
        else if (arg.startsWith("-"))
        {
            return "unknown option " + arg;
        }
        else
        {
            options.paths.add(arg);
        }
    }
    if (options.paths.isEmpty())
        return "no file or folder given";
    if (options.json && options.csv)
        return "--json and --csv: give one";
    return {};
}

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
    Analyse::Note note;
};

std::string signedCents(double cents)
{
    const auto text = fixed(cents, 0);
    return text != "0" && cents > 0.0 ? "+" + text : text;
}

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

std::string errorJson(const Result& r)
{
    return "{\n  \"file\": " + jsonString(r.info.path) + ",\n  \"error\": " + jsonString(r.error) + "\n}\n";
}

std::string formatJson(const Result& r)
{
    const FileInfo& info = r.info;
    const AnalysisSummary& s = r.summary;
    std::ostringstream o;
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
        const bool pitched = r.note.name.isNotEmpty();
        o << "  \"kickNote\": " << (pitched ? jsonString(r.note.name) : "null") << ",\n";
        o << "  \"kickCents\": " << (pitched ? jsonNumber(std::round(r.note.cents * 10.0) / 10.0) : "null") << ",\n";
        o << "  \"kickKeyHz\": " << (pitched ? jsonNumber(r.keyHz) : "null") << ",\n";
    }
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
        const auto levels = [&]
        {
            row.push_back(fixed(s.peakDb, 1));
            row.push_back(fixed(s.rmsDb, 1));
            row.push_back(fixed(s.overallCrestDb, 1));
        };
        if (mode == Mode::kick)
        {
            const bool pitched = r.note.name.isNotEmpty();
            row.push_back(pitched ? fixed(r.keyHz, 1) : "-");
            row.push_back(pitched ? r.note.name.toStdString() : "-");
            row.push_back(pitched ? signedCents(r.note.cents) : "-");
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

std::string formatCsv(const std::vector<Result>& results)
{
    using TextOutput::csvField;
    using TextOutput::csvNumber;
    std::string o = "file,error,mode,hits,kickPitchHz,kickNote,kickCents,kickGlideTimeMs,kickDecayMs,snareBodyHz,"
                    "snareRingHz,snareRingProminenceDb,snareDecayMs,peakDb,rmsDb,overallCrestDb\n";
    for (const auto& r : results)
    {
        o += csvField(r.info.path) + "," + csvField(r.error);
        if (r.error.isEmpty())
        {
            const auto& s = r.summary;
            const bool kick = s.mode == modeIndex(Mode::kick), pitched = kick && r.note.name.isNotEmpty();
            o += std::string(",") + modeNames[s.mode] + "," + std::to_string(s.hitCount);
            o += "," + (pitched ? csvNumber(r.keyHz) : "") + "," + (pitched ? r.note.name.toStdString() : "") + ","
                + (pitched ? csvNumber(std::round(r.note.cents * 10.0) / 10.0) : "");
            o += "," + (pitched ? csvNumber(s.kickGlideTimeMs) : "") + "," + (kick ? csvNumber(s.kickDecayMs) : "");
            const bool snare = s.mode == modeIndex(Mode::snare);
            o += "," + (snare ? csvNumber(s.snareBodyHz) : "") + ","
                + (snare && s.snareRingHz > 0.0f ? csvNumber(s.snareRingHz) : "") + ","
                + (snare && s.snareRingHz > 0.0f ? csvNumber(s.snareRingProminenceDb) : "") + ","
                + (snare ? csvNumber(s.snareDecayMs) : "");
            o += "," + csvNumber(s.peakDb) + "," + csvNumber(s.rmsDb) + "," + csvNumber(s.overallCrestDb);
        }
        else
        {
            o += ",,,,,,,,,,,,,,";
        }
        o += "\n";
    }
    return o;
}

Result analyseFile(const juce::File& file, const juce::String& shownPath, Mode mode)
{
    Result r;
    r.info.path = shownPath;
    AudioFile::Audio audio;
    if (auto error = AudioFile::read(file, audio); error.isNotEmpty())
    {
        r.error = error;
        return r;
    }
    r.info.sampleRate = audio.sampleRate;
    r.info.channels = audio.samples.getNumChannels();
    r.info.lengthSamples = audio.samples.getNumSamples();
    if (!(audio.sampleRate >= HitAnalyser::minSampleRate && audio.sampleRate <= HitAnalyser::maxSampleRate))
    {
        r.error = "sample rate " + juce::String(audio.sampleRate) + " Hz is outside 8000..384000 Hz";
        return r;
    }
    r.summary = Analyse::summarise(audio.samples, audio.sampleRate, mode);
    if (mode == Mode::kick)
    {
        r.keyHz = Analyse::kickKeyPitch(audio.samples, audio.sampleRate, r.summary);
        r.note = Analyse::nearestNote(r.keyHz);
    }
    return r;
}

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

int runAnalyseCommand(const juce::StringArray& args)
{
    Options options;
    if (const juce::String error = parseArguments(args, options); error.isNotEmpty())
        return refuse(error);

    // Every file named, and every audio file under every folder named, in order.
    struct Item
    {
        juce::File file;
        juce::String shown;
    };
    std::vector<Item> items;
    bool folderGiven = false;
    for (const auto& path : options.paths)
    {
        const auto f = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        if (f.isDirectory())
        {
            folderGiven = true;
            int others = 0;
            std::vector<Item> found;
            for (const auto& relative : AudioFile::findUnder(f, others))
                found.push_back({ f.getChildFile(relative), (path.endsWithChar('/') ? path : path + "/") + relative });
            if (found.empty())
                std::cerr << "analyse: no audio files in " << path << std::endl;
            items.insert(items.end(), found.begin(), found.end());
        }
        else
        {
            items.push_back({ f, path });
        }
    }
    if (items.empty())
        return 1;

    std::vector<Result> results;
    int failed = 0;
    for (const auto& item : items)
    {
        results.push_back(analyseFile(item.file, item.shown, options.mode));
        if (results.back().error.isNotEmpty())
        {
            ++failed;
            std::cerr << "analyse: " << item.shown << ": " << results.back().error << std::endl;
        }
    }

    if (options.csv)
    {
        std::cout << formatCsv(results);
    }
    else if (options.json)
    {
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
                object.pop_back(); // its line break
                std::cout << indented(object) << (k + 1 < results.size() ? ",\n" : "\n");
            }
            std::cout << "]\n";
        }
    }
    else if (results.size() - static_cast<size_t>(failed) > 0)
    {
        std::cout << formatTable(results, options.mode);
        if (results.size() == 1)
            std::cout << "\n" << formatText(results[0]);
    }
    std::cout << std::flush;
    return failed > 0 ? 1 : 0;
}
