/*
 * Runs audio through a ZUKProcessor without a host, from the command line or from a buffer in
 * memory. The arguments become Options, then checked settings and an optional preset state; two
 * file names lead to renderFile, none to the demo drums. Both paths end in Render::stream, which
 * restores the state, applies the settings on top, and pulls and pushes blocks through callbacks
 * while it removes the plug-in's latency. Failures travel up as message strings, empty on success,
 * until fail prints them and gives exit code 1.
 */
#include "RenderCommand.h"
#include "AudioFile.h"
#include "DemoDrums.h"
#include "PresetOption.h"
#include "ProgressLine.h"
#include "ZUKProcessor.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace Render
{
namespace
{
// The whole trimmed text must be a number: "12dB" fails because strtod stops before the end, and
// "nan", "inf" or an overflowing "1e999" fail the isfinite test. value may be overwritten even
// when the result is false.
bool parseNumber(const juce::String& text, double& value)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(value);
}

juce::String describeRange(const juce::RangedAudioParameter& p)
{
    const auto& r = p.getNormalisableRange();
    return juce::String(r.start) + ".." + juce::String(r.end);
}
} // namespace

// Checks one id=value text against the real parameter and stores the value in the parameter's own
// units: an index for a choice, 0 or 1 for a switch, the plain number otherwise. stream normalises
// it later. out.id is set before the value is checked, so out means something only when the
// returned message is empty.
juce::String parseSetting(juce::AudioProcessorValueTreeState& parameters, const juce::String& text, Setting& out)
{
    const int equals = text.indexOfChar('=');
    // At 0 the id would be empty ("=5"), and a negative position means that there is no equals
    // sign at all.
    if (equals <= 0)
        return "expected id=value, got \"" + text + "\"";

    const auto id = text.substring(0, equals).trim();
    const auto valueText = text.substring(equals + 1).trim();
    auto* param = parameters.getParameter(id);
    if (param == nullptr)
        return "unknown parameter \"" + id + "\"";
    if (valueText.isEmpty())
        return "no value given for " + id;

    out.id = id;
    double number = 0.0;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
    {
        // Names are tried first, ignoring case, and a number counts as an index only when no name
        // matched, so a choice whose name is a digit is still found by name. With three choices
        // "2" picks the last, while "3", "-1" and "1.5" are refused.
        int index = -1;
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase(valueText))
                index = i;
        if (index < 0 && parseNumber(valueText, number) && number == std::floor(number) && number >= 0.0
            && number < choice->choices.size())
            index = static_cast<int>(number);
        if (index < 0)
            return "\"" + valueText + "\" is not a choice of " + id + " (" + choice->choices.joinIntoString(", ") + ")";
        out.value = static_cast<float>(index);
        return {};
    }

    if (dynamic_cast<juce::AudioParameterBool*>(param) != nullptr)
    {
        const auto v = valueText.toLowerCase();
        if (v == "on" || v == "true" || v == "1")
            out.value = 1.0f;
        else if (v == "off" || v == "false" || v == "0")
            out.value = 0.0f;
        else
            return "\"" + valueText + "\" is not a value of " + id + " (on or off)";
        return {};
    }

    if (!parseNumber(valueText, number))
        return "\"" + valueText + "\" is not a number (" + id + ")";
    // Compared in single precision, as the parameter stores it ("ceiling=-0.1").
    const auto& range = param->getNormalisableRange();
    // As a double, -0.1 lies slightly above the float nearest to it, so a range ending at -0.1f
    // would refuse its own upper limit if the comparison were made in double precision.
    const auto value = static_cast<float>(number);
    if (!std::isfinite(value) || value < range.start || value > range.end)
        return id + "=" + valueText + " is out of range (" + describeRange(*param) + ")";
    out.value = value;
    return {};
}

namespace
{
float magnitudeOf(const float* const* channels, int numChannels, int n)
{
    float peak = 0.0f;
    for (int c = 0; c < numChannels && n > 0; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(channels[c], n);
        peak = std::max(peak, juce::jmax(range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd()));
    }
    return peak;
}
} // namespace

// Renders length input samples in blocks and hands on exactly as many output samples, aligned with
// the input. input must deliver the full count it is asked for, and output returns false to stop.
// The result is false if either one stopped the run; stateOut is then left untouched, and what
// output has already received is the caller's to discard.
bool stream(int inputChannels, juce::int64 length, double sampleRate, int blockSize,
            const std::vector<Setting>& settings, Stats& stats, const Input& input, const Output& output,
            const Progress& progress, const juce::MemoryBlock* stateIn, juce::MemoryBlock* stateOut)
{
    const double runStarted = juce::Time::getMillisecondCounterHiRes();
    ZUKProcessor processor;
    inputChannels = juce::jlimit(1, 2, inputChannels);
    // A mono source needs the mono-in, stereo-out layout, set before prepareToPlay so that the
    // processor is prepared for it. The output has two channels either way.
    if (inputChannels == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::mono());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        processor.setBusesLayout(layout);
    }
    // The state has to come before the settings: restoring it afterwards would overwrite the
    // values given on the command line. Settings are applied in list order, so the later of two
    // with the same id wins.
    if (stateIn != nullptr)
        processor.setStateInformation(stateIn->getData(), static_cast<int>(stateIn->getSize()));
    for (const auto& s : settings)
        if (auto* param = processor.parameters.getParameter(s.id))
            param->setValueNotifyingHost(param->convertTo0to1(s.value));

    // Offline mode, state and settings are all in place before prepareToPlay, and the latency is
    // read after it, so the figure belongs to the configuration that is rendered.
    processor.setNonRealtime(true);
    processor.prepareToPlay(sampleRate, blockSize);
    const int latency = processor.getLatencySamples();
    // The extra latency samples at the end push the last input out of the processor's delay;
    // without them the output would be short by that much.
    const juce::int64 total = length + latency;

    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 nextProgress = 0;
    stats = {};
    bool complete = true;

    for (juce::int64 pos = 0; pos < total;)
    {
        // The same blocks, cut the same way, as a host playing the file
        // through: whatever the input and output do, the bits stay the same.
        const int count = static_cast<int>(std::min<juce::int64>(blockSize, total - pos));
        // Both channels are sized to count, which is smaller than blockSize at most in the last
        // block; the final argument lets the existing memory be reused. Clearing matters because
        // processBlock works in place: the old output would otherwise be fed back in wherever
        // input does not write.
        block.setSize(2, count, false, false, true);
        block.clear();
        // Input left for this block. It falls to 0 once pos passes length, and the block then goes
        // in as silence to flush the latency.
        const int available = static_cast<int>(std::clamp<juce::int64>(length - pos, 0, count));
        if (available > 0)
        {
            float* into[2] { block.getWritePointer(0), block.getWritePointer(1) };
            if (input(into, available) != available)
            {
                complete = false;
                break;
            }
            // Has to be measured before processBlock replaces the input in the same buffer.
            stats.peakIn = std::max(stats.peakIn, magnitudeOf(into, inputChannels, available));
        }

        const double started = juce::Time::getMillisecondCounterHiRes();
        processor.processBlock(block, midi);
        stats.processSeconds += (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        // Output sample i of this block belongs to input position pos + i - latency.
        const juce::int64 first = std::max<juce::int64>(pos, latency);
        // With length 1000, latency 100 and blocks of 512, total is 1100. The first block skips
        // 100 samples and passes on 412, the second passes on 512 and the last 76, which makes
        // 1000 again. A block that lies wholly inside the latency passes on nothing.
        if (first < pos + count)
        {
            const int offset = static_cast<int>(first - pos), n = count - offset;
            const float* from[2] { block.getReadPointer(0, offset), block.getReadPointer(1, offset) };
            stats.peakOut = std::max(stats.peakOut, magnitudeOf(from, 2, n));
            if (!output(from, n))
            {
                complete = false;
                break;
            }
        }

        pos += count;
        // Reports after the first block and then whenever more than a hundredth of total has gone
        // by, so small blocks do not flood the callback. The last report may fall short of 1.
        if (progress && pos >= nextProgress)
        {
            progress(static_cast<double>(pos) / static_cast<double>(total));
            nextProgress = pos + total / 100 + 1;
        }
    }
    // Taken after the last block and before releaseResources, so the saved state is the one the
    // processor holds at the end of a complete run.
    if (complete && stateOut != nullptr)
        processor.getStateInformation(*stateOut);
    processor.releaseResources();
    stats.seconds = static_cast<double>(length) / sampleRate;
    stats.totalSeconds = (juce::Time::getMillisecondCounterHiRes() - runStarted) / 1000.0;
    return complete;
}

// The in-memory form of stream, returning a stereo buffer as long as the input. Its two callbacks
// keep their own read and write positions and cannot fail, so the result of stream needs no check.
// The lengths match because stream passes on exactly length samples, which keeps written inside
// the buffer.
juce::AudioBuffer<float> process(const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                 const std::vector<Setting>& settings, Stats& stats, const Progress& progress,
                                 const juce::MemoryBlock* stateIn, juce::MemoryBlock* stateOut)
{
    const int length = input.getNumSamples();
    const int inputChannels = juce::jlimit(1, 2, input.getNumChannels());
    juce::AudioBuffer<float> output(2, length);
    output.clear();
    int read = 0, written = 0;
    stream(
        inputChannels, length, sampleRate, blockSize, settings, stats,
        [&](float* const* channels, int n)
        {
            for (int c = 0; c < inputChannels; ++c)
                juce::FloatVectorOperations::copy(channels[c], input.getReadPointer(c, read), n);
            read += n;
            return n;
        },
        [&](const float* const* channels, int n)
        {
            for (int c = 0; c < 2; ++c)
                output.copyFrom(c, written, channels[c], n);
            written += n;
            return true;
        },
        progress, stateIn, stateOut);
    return output;
}

juce::String unprocessable(int channels, double sampleRate)
{
    if (channels < 1 || channels > 2)
        return juce::String(channels) + " channels (mono or stereo only)";
    // Written as a negated range test so that a NaN rate, for which each comparison is false, is
    // refused as well.
    if (!(sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return "a sample rate of " + juce::String(sampleRate) + " Hz (8000..384000 only)";
    return {};
}
} // namespace Render

namespace
{
const char* const usage =
    "usage: zuk-render IN OUT [id=value ...] [--block N] [--state-in F] [--state-out F]\n"
    "                  [--preset NAME|FILE.vstpreset]\n"
    "       zuk-render --out-dir DIR [id=value ...] [--block N] [--preset NAME|FILE]   (the demo drums)\n"
    "       zuk-render --list-presets\n"
    "       zuk-render batch IN_DIR OUT_DIR [id=value ...] [--preset NAME|FILE] [--jobs N] [--report F.json] [--plots "
    "DIR]\n"
    "       zuk-render analyse PATH... [--mode kick|snare|drums] [--json|--csv]\n"
    "       zuk-render --snapshot editor.png [--scale S] [--mode kick|snare|drums] [--about]";

int fail(const juce::String& message)
{
    std::cerr << "zuk-render: " << message << std::endl;
    return 1;
}

// An amplitude of 0.5 reads as -6.0 dBFS. Zero is handled apart because its logarithm is not
// finite.
juce::String decibels(float linear)
{
    return linear > 0.0f ? juce::String(20.0f * std::log10(linear), 1) + " dBFS" : juce::String("-inf dBFS");
}

void printSummary(const juce::String& name, double sampleRate, const Render::Stats& stats)
{
    // Speed counts the time spent inside processBlock alone: 10 s of audio processed in 0.5 s
    // gives 20.0x. A measured time of zero gives 0 instead of a division by zero.
    const double factor = stats.processSeconds > 0.0 ? stats.seconds / stats.processSeconds : 0.0;
    std::cout << name << ": " << juce::String(stats.seconds, 2) << " s at " << juce::String(sampleRate, 0)
              << " Hz, peak in " << decibels(stats.peakIn) << ", peak out " << decibels(stats.peakOut)
              << ", rendered in " << juce::String(stats.processSeconds, 3) << " s (" << juce::String(factor, 1)
              << "x real time), " << juce::String(stats.totalSeconds, 3) << " s with reading and writing"
              << std::endl;
}

struct Options
{
    juce::StringArray files;
    juce::StringArray settings;
    juce::String outDir;
    juce::String stateIn, stateOut;
    juce::String preset;
    int blockSize = 512;
};

// Sorts the arguments into options, settings and files, then refuses combinations that contradict
// each other. After success files holds either no names or exactly two, which renderFile relies on
// when it indexes them.
juce::String parseArguments(const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Accepts both "--block 256" and "--block=256". The first form moves i on, so the value is
        // not parsed again as an argument of its own; it fails when nothing follows. The second
        // keeps everything after the first equals sign, so a value may contain one itself.
        auto valueOf = [&](const char* flag, juce::String& value) -> bool
        {
            if (arg == flag)
            {
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            }
            value = arg.fromFirstOccurrenceOf("=", false, false);
            return true;
        };

        if (arg == "--block" || arg.startsWith("--block="))
        {
            juce::String value;
            if (!valueOf("--block", value))
                return "--block needs a size";
            // The limit of six digits is tested before getIntValue is called, so the number always
            // fits an int when it is compared with 65536.
            if (!value.containsOnly("0123456789") || value.isEmpty() || value.length() > 6 || value.getIntValue() < 1
                || value.getIntValue() > 65536)
                return "block size \"" + value + "\" is not a whole number from 1 to 65536";
            options.blockSize = value.getIntValue();
        }
        else if (arg == "--out-dir" || arg.startsWith("--out-dir="))
        {
            if (!valueOf("--out-dir", options.outDir) || options.outDir.isEmpty())
                return "--out-dir needs a directory";
        }
        else if (arg == "--state-in" || arg.startsWith("--state-in="))
        {
            if (!valueOf("--state-in", options.stateIn) || options.stateIn.isEmpty())
                return "--state-in needs a file";
        }
        else if (arg == "--preset" || arg.startsWith("--preset="))
        {
            if (!valueOf("--preset", options.preset) || options.preset.trim().isEmpty())
                return "--preset needs a preset name or a .vstpreset file";
        }
        else if (arg == "--state-out" || arg.startsWith("--state-out="))
        {
            if (!valueOf("--state-out", options.stateOut) || options.stateOut.isEmpty())
                return "--state-out needs a file";
        }
        else if (arg.startsWith("-"))
        {
            return "unknown option " + arg;
        }
        else if (arg.containsChar('='))
        {
            options.settings.add(arg);
        }
        else
        {
            options.files.add(arg);
        }
    }
    if (options.files.size() == 1)
        return "no output file given for " + options.files[0];
    if (options.files.size() > 2)
        return "too many files: give one input and one output";
    if (options.files.size() == 2 && options.outDir.isNotEmpty())
        return "--out-dir is for the demo drums; give either files or --out-dir";
    if (options.files.isEmpty() && (options.stateIn.isNotEmpty() || options.stateOut.isNotEmpty()))
        return "--state-in and --state-out need an input and an output file";
    // Both supply the state to start from, and there is room for one.
    if (options.preset.isNotEmpty() && options.stateIn.isNotEmpty())
        return "give either --preset or --state-in";
    return {};
}

juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The id=value arguments, checked against the parameters; says in modeGiven
// whether one sets the mode.
juce::String parseSettings(const juce::StringArray& texts, std::vector<Render::Setting>& settings, bool& modeGiven)
{
    ZUKProcessor layout; // only to check the settings against the parameters
    for (const auto& text : texts)
    {
        Render::Setting s;
        if (const auto error = Render::parseSetting(layout.parameters, text, s); error.isNotEmpty())
            return error;
        // Accumulates, so one mode setting anywhere in the list is enough, and a true passed in by
        // the caller stays true.
        modeGiven = modeGiven || s.id == "mode";
        settings.push_back(s);
    }
    return {};
}

// IN to OUT, with the state read from --state-in (or the preset's) and
// written to --state-out.
int renderFile(const Options& options, const std::vector<Render::Setting>& settings,
               const juce::MemoryBlock& presetState)
{
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    const auto inFile = fileFromArgument(options.files[0]);
    const auto outFile = fileFromArgument(options.files[1]);
    AudioFile::Reader reader;
    if (const auto error = reader.open(inFile); error.isNotEmpty())
        return fail(inFile.getFullPathName() + ": " + error);
    if (const auto error = Render::unprocessable(reader.channels(), reader.sampleRate()); error.isNotEmpty())
        return fail(inFile.getFullPathName() + " has " + error);
    const double sampleRate = reader.sampleRate();
    // The input, the formats and the directories are all checked before the writer is opened, so a
    // refused request never starts an output file.
    const int outFormat = AudioFile::formatForName(outFile, reader.format());
    if (outFormat == 0)
        return fail("cannot write " + outFile.getFileName() + ": name it .wav, .aiff or .flac");
    if (!outFile.getParentDirectory().isDirectory())
        return fail("no such directory: " + outFile.getParentDirectory().getFullPathName());

    // Starts as the preset's state, or empty without one. parseArguments refuses --preset together
    // with --state-in, so the block is still empty when a state file is loaded into it.
    juce::MemoryBlock stateIn = presetState, stateOut;
    if (options.stateIn.isNotEmpty())
    {
        const auto stateFile = fileFromArgument(options.stateIn);
        if (!stateFile.existsAsFile() || !stateFile.loadFileAsData(stateIn))
            return fail("cannot read the state " + stateFile.getFullPathName());
    }
    const auto stateOutFile = fileFromArgument(options.stateOut);
    if (options.stateOut.isNotEmpty() && !stateOutFile.getParentDirectory().isDirectory())
        return fail("no such directory: " + stateOutFile.getParentDirectory().getFullPathName());

    AudioFile::Writer writer;
    if (const auto error = writer.open(outFile, 2, sampleRate, outFormat); error.isNotEmpty())
        return fail(error);

    // Files over half a minute say how far they are.
    std::unique_ptr<ProgressLine> progress;
    if (static_cast<double>(reader.frames()) / sampleRate >= 30.0)
        progress = std::make_unique<ProgressLine>(std::cerr, ProgressLine::stderrIsTerminal(),
                                                  "rendering " + inFile.getFileName());
    // Kept outside the callbacks so that, after an incomplete run, a failed write can be told from
    // a failed read: if it is empty, the reader's error is reported.
    juce::String writeError;
    Render::Stats stats;
    const bool complete = Render::stream(
        reader.channels(), reader.frames(), sampleRate, options.blockSize, settings, stats,
        [&reader](float* const* channels, int n) { return reader.read(channels, n); },
        [&](const float* const* channels, int n)
        {
            writeError = writer.write(channels, n);
            return writeError.isEmpty();
        },
        progress != nullptr ? Render::Progress([&](double f) { progress->update(f); }) : Render::Progress(),
        !stateIn.isEmpty() ? &stateIn : nullptr, options.stateOut.isNotEmpty() ? &stateOut : nullptr);
    if (progress != nullptr)
        progress->finish();
    // Either finish or abandon ends the writer's work: a partial render is abandoned, and the
    // state file and summary follow only after finish has succeeded.
    if (!complete)
    {
        writer.abandon();
        return fail(writeError.isNotEmpty() ? writeError : inFile.getFullPathName() + ": " + reader.error());
    }
    if (const auto error = writer.finish(); error.isNotEmpty())
        return fail(error);
    // Replaces the figure from stream, which began timing later, so that opening the files and
    // finishing the output count too.
    stats.totalSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    if (options.stateOut.isNotEmpty())
    {
        // Written beside the target and then swapped in, so a failed write leaves an earlier state
        // file as it was.
        juce::TemporaryFile temp(stateOutFile);
        if (!temp.getFile().replaceWithData(stateOut.getData(), stateOut.getSize())
            || !temp.overwriteTargetFileWithTemporary())
            return fail("cannot write the state " + stateOutFile.getFullPathName());
    }
    printSummary(outFile.getFileName(), sampleRate, stats);
    return 0;
}

// No input: the demo drums, each dry and through the plug-in.
int renderDemoDrums(const Options& options, const std::vector<Render::Setting>& settings,
                    const juce::MemoryBlock& presetState, bool modeGiven)
{
    const auto dir = fileFromArgument(options.outDir.isNotEmpty() ? options.outDir : juce::String("."));
    if (!dir.isDirectory() && !dir.createDirectory())
        return fail("cannot create the directory " + dir.getFullPathName());

    for (const auto& demo : DemoDrums::all())
    {
        // A fresh copy for each drum, since the mode added below differs between them. It goes in
        // front so that it is applied before the user's own settings. With a mode setting or a
        // preset given, nothing is added.
        auto demoSettings = settings;
        if (!modeGiven)
            for (const Mode mode : allModes)
                if (juce::String(demo.mode) == Parameters::modeName(mode))
                    demoSettings.insert(demoSettings.begin(), { "mode", static_cast<float>(modeIndex(mode)) });

        const auto name = juce::String(demo.name);
        // The dry sound goes to NAME-dry.wav and the processed one to NAME.wav, both with the same
        // format and rate for comparison. The first failure ends the run and leaves the files
        // already written in place.
        if (const auto error = AudioFile::write(dir.getChildFile(name + "-dry.wav"), demo.audio, DemoDrums::sampleRate,
                                                AudioFile::wav24());
            error.isNotEmpty())
            return fail(error);

        Render::Stats stats;
        const auto output = Render::process(demo.audio, DemoDrums::sampleRate, options.blockSize, demoSettings, stats,
                                            {}, presetState.isEmpty() ? nullptr : &presetState);
        const auto outFile = dir.getChildFile(name + ".wav");
        if (const auto error = AudioFile::write(outFile, output, DemoDrums::sampleRate, AudioFile::wav24());
            error.isNotEmpty())
            return fail(error);
        printSummary(outFile.getFileName(), DemoDrums::sampleRate, stats);
    }
    return 0;
}
} // namespace

// Help and the preset list win wherever they stand among the arguments, even beside invalid ones.
// Otherwise the arguments, the settings and the preset are checked in that order, before any audio
// is read or written.
int runRenderCommand(const juce::StringArray& args)
{
    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << usage << std::endl;
        return 0;
    }
    if (args.contains("--list-presets"))
    {
        std::cout << listPresets();
        return 0;
    }

    Options options;
    if (const auto error = parseArguments(args, options); error.isNotEmpty())
        return fail(error);

    std::vector<Render::Setting> settings;
    bool modeGiven = false;
    if (const auto error = parseSettings(options.settings, settings, modeGiven); error.isNotEmpty())
        return fail(error);

    // A preset is the state a host would restore; the settings then apply on top.
    juce::MemoryBlock presetState;
    if (options.preset.isNotEmpty())
    {
        if (const auto error = loadPresetOption(options.preset, presetState); error.isNotEmpty())
            return fail(error);
        modeGiven = true; // the demo drums play through the preset's mode
    }

    // parseArguments has already refused one file or more than two, so whatever is not a pair here
    // is an empty list and means the demo drums.
    if (options.files.size() == 2)
        return renderFile(options, settings, presetState);
    return renderDemoDrums(options, settings, presetState, modeGiven);
}
