#include "AnalyseCommand.h"

#include "HitAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
const char* const usage = "usage: analyse <file.wav> --mode kick|snare|drums [--json]";
const char* const modeNames[] { "kick", "snare", "drums" };

int fail(const juce::String& message)
{
    std::cerr << "analyse: " << message << std::endl;
    return 1;
}

struct Options
{
    juce::String file;
    int mode = -1;
    bool json = false;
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
            options.mode = -1;
            for (int m = 0; m < 3; ++m)
                if (value.equalsIgnoreCase(modeNames[m]))
                    options.mode = m;
            if (options.mode < 0)
                return "unknown mode \"" + value + "\" (kick, snare or drums)";
        }
        else if (arg.startsWith("--"))
        {
            return "unknown option " + arg + " (" + usage + ")";
        }
        else if (options.file.isEmpty())
        {
            options.file = arg;
        }
        else
        {
            return "more than one file given (" + juce::String(usage) + ")";
        }
    }
    if (options.file.isEmpty())
        return juce::String("no file given (") + usage + ")";
    if (options.mode < 0)
        return juce::String("no mode given (") + usage + ")";
    return {};
}

struct FileInfo
{
    juce::String path;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthSamples = 0;
};

std::string fixed(double value, int decimals)
{
    if (! std::isfinite(value))
        return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // "-0.0" reads like a sign that means something.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

std::string jsonNumber(double value)
{
    if (! std::isfinite(value))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string jsonString(const juce::String& s)
{
    std::string out = "\"";
    for (const char c : s.toStdString())
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if ((unsigned char) c < 0x20)
                {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", (unsigned) (unsigned char) c);
                    out += esc;
                }
                else
                {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string formatText(const FileInfo& info, const AnalysisSummary& s)
{
    std::ostringstream o;
    const double seconds = info.lengthSamples / info.sampleRate;
    o << "file: " << info.path << " (" << fixed(info.sampleRate, 0) << " Hz, " << info.channels << " ch, "
      << fixed(seconds, 2) << " s)\n";
    o << "mode: " << modeNames[s.mode] << "   hits: " << s.hitCount << (s.valid ? "" : " (no hit: nothing measured)")
      << "   active audio: " << fixed(s.activeSeconds, 2) << " s   hits per second: " << fixed(s.hitsPerSecond, 2)
      << "\n";

    if (s.mode == HitAnalyser::kickMode)
    {
        o << "\nkick\n";
        if (s.kickPitchHz > 0.0f)
        {
            o << "  pitch: " << fixed(s.kickPitchHz, 1) << " Hz   start: " << fixed(s.kickStartPitchHz, 1)
              << " Hz   glide: " << fixed(s.kickGlideTimeMs, 1) << " ms   pitched hits: "
              << fixed(s.pitchedFraction * 100.0, 0) << " %\n";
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
          << fixed(s.kickShare60to120, 1) << " dB, 200-400 Hz " << fixed(s.kickShare200to400, 1)
          << " dB, 2-5 kHz " << fixed(s.kickShare2kTo5k, 1) << " dB\n";
    }
    else if (s.mode == HitAnalyser::snareMode)
    {
        o << "\nsnare\n";
        o << "  body: " << fixed(s.snareBodyHz, 1) << " Hz\n";
        o << "  ring: ";
        if (s.snareRingHz > 0.0f)
            o << fixed(s.snareRingHz, 1) << " Hz, " << fixed(s.snareRingProminenceDb, 1) << " dB above its neighbourhood";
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
    o << "  peak: " << fixed(s.peakDb, 2) << " dBFS   rms: " << fixed(s.rmsDb, 2) << " dBFS   crest: "
      << fixed(s.overallCrestDb, 2) << " dB\n";
    o << "  correlation: " << fixed(s.correlation, 3) << "   mid share: " << fixed(s.midShareDb, 2) << " dB\n";
    return o.str();
}

std::string formatJson(const FileInfo& info, const AnalysisSummary& s)
{
    std::ostringstream o;
    const auto field = [&o](const char* name, const std::string& value, bool last = false) {
        o << "    \"" << name << "\": " << value << (last ? "\n" : ",\n");
    };
    const auto list = [](const float* values, int n) {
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
} // namespace

int runAnalyseCommand(const juce::StringArray& args)
{
    Options options;
    const juce::String error = parseArguments(args, options);
    if (error.isNotEmpty())
        return fail(error);

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(options.file);
    if (! file.existsAsFile())
        return fail("no such file: " + options.file);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return fail("cannot read " + options.file + " as audio");

    FileInfo info { options.file, reader->sampleRate, (int) reader->numChannels, reader->lengthInSamples };
    if (info.channels < 1)
        return fail(options.file + " has no audio channels");
    if (! (info.sampleRate >= HitAnalyser::minSampleRate && info.sampleRate <= HitAnalyser::maxSampleRate))
        return fail(options.file + ": sample rate " + juce::String(info.sampleRate) + " Hz is outside 8000..384000 Hz");

    auto analyser = std::make_unique<HitAnalyser>();
    analyser->prepare(info.sampleRate);
    analyser->start(options.mode);

    // The raw pairs, as the engine feeds them: a mono file is duplicated, and
    // only the first two channels of a wider file count.
    constexpr int chunk = 65536;
    juce::AudioBuffer<float> buffer(std::min(2, info.channels), chunk);
    for (juce::int64 pos = 0; pos < info.lengthSamples && analyser->isAnalysing(); pos += chunk)
    {
        const int n = (int) std::min<juce::int64>(chunk, info.lengthSamples - pos);
        if (! reader->read(&buffer, 0, n, pos, true, buffer.getNumChannels() > 1))
            return fail("read error in " + options.file);
        const float* left = buffer.getReadPointer(0);
        const float* right = buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0);
        for (int k = 0; k < n && analyser->isAnalysing(); ++k)
            analyser->processSample(left[k], right[k]);
    }
    analyser->finish();

    const AnalysisSummary summary = analyser->makeSummary();
    std::cout << (options.json ? formatJson(info, summary) : formatText(info, summary)) << std::flush;
    return 0;
}
