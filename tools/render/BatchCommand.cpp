/*
 * Renders the audio files found under one folder into the same relative paths under another, and
 * reports loudness figures for both sides. The command first turns its arguments into one Recipe
 * and a list of jobs, refusing bad arguments and overlapping folders before any audio is
 * processed. Worker threads then take jobs from a shared atomic counter, stream each file through
 * runJob and store its FileResult in a slot of its own. Only the progress display is shared under
 * a lock. Once the workers have joined, the results are printed as a table and, if asked for,
 * written as JSON and CSV.
 */
#include "BatchCommand.h"
#include "AudioFile.h"
#include "PresetOption.h"
#include "ProgressLine.h"
#include "Plots.h"
#include "TextOutput.h"
#include "ZUKProcessor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Batch
{
// `mono` may be the same array as `left`, as in render below, because each sample is read before
// it is overwritten. For two identical channels the result is that channel again.
void foldToMono(const float* left, const float* right, float* mono, int n)
{
    // (L + R) / 2 in the steps it always took (a sum, then a gain): the same bits.
    juce::FloatVectorOperations::add(mono, left, right, n);
    juce::FloatVectorOperations::multiply(mono, 0.5f, n);
}

juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, double sampleRate, const Recipe& recipe)
{
    // Renders audio that is already in memory. A mono input gives a two-channel result, which is
    // folded into channel 0 before the second channel is dropped; the `true` in setSize keeps the
    // samples. An empty state is passed as a null pointer, meaning no preset.
    Render::Stats stats;
    auto output = Render::process(input, sampleRate, recipe.blockSize, recipe.settings, stats, {},
                                  recipe.state.isEmpty() ? nullptr : &recipe.state);
    if (input.getNumChannels() == 1)
    {
        foldToMono(output.getReadPointer(0), output.getReadPointer(1), output.getWritePointer(0),
                   output.getNumSamples());
        output.setSize(1, output.getNumSamples(), true);
    }
    return output;
}

namespace
{
using TextOutput::fixed;

// Same order as valuesOf, which is paired with these names by index. json also relies on index 0
// being the integrated loudness and index 1 the range, so a new figure belongs at the end, with
// the array size in valuesOf raised.
const char* const figureNames[] { "integratedLufs", "loudnessRange", "samplePeakDb", "truePeakDb", "crestDb" };

std::array<double, 5> valuesOf(const Loudness::Figures& f)
{
    return { f.integratedLufs, f.loudnessRange, f.samplePeakDb, f.truePeakDb, f.crestDb };
}

// The reason a figure of this file is missing, once per kind.
juce::String missingNote(const FileResult& r)
{
    // A failed file shows only its error. Otherwise a NaN marks a figure that could not be
    // measured, and input and output sharing one reason give a single note. runJob sets `hits`
    // only for a job with a MIDI file.
    if (!r.ok)
        return r.error;
    juce::StringArray notes;
    for (const auto* f : { &r.input, &r.output })
        if (std::isnan(f->integratedLufs) && f->integratedMissing.isNotEmpty())
            notes.addIfNotAlreadyThere("no LUFS: " + f->integratedMissing);
    if (r.hits == 0)
        notes.add("no hits: its MIDI file has no notes");
    return notes.joinIntoString("; ");
}
} // namespace

std::string table(const std::vector<FileResult>& results)
{
    // Column 0 is the file, 1 the status, 2 to 6 the input figures, 7 to 11 the output figures and
    // 12 the note. The indices handed to TextOutput::table below must follow if a column is added.
    std::vector<std::vector<std::string>> rows;
    rows.push_back({ "file", "status", "in LUFS", "LRA", "peak", "dBTP", "crest", "out LUFS", "LRA", "peak", "dBTP",
                     "crest", "note" });
    bool rangeMissing = false;
    for (const auto& r : results)
    {
        std::vector<std::string> row { r.file.toStdString(), r.ok ? "ok" : "failed" };
        for (const auto* f : { &r.input, &r.output })
        {
            // The loop tells the two sides apart by address. A side that was not measured fills
            // its five cells with "-", so the columns still line up.
            const bool measured = f == &r.input ? r.hasInput : r.hasOutput;
            const auto v = valuesOf(*f);
            for (size_t i = 0; i < v.size(); ++i)
                row.push_back(measured ? fixed(v[i], 1) : "-");
            // Only a side that was measured counts, so a file that failed early does not bring up
            // the remark about 3 s of audio.
            rangeMissing = rangeMissing || (measured && std::isnan(f->loudnessRange));
        }
        row.push_back(missingNote(r).toStdString());
        rows.push_back(std::move(row));
    }
    auto text = TextOutput::table(rows, { 1, 12 });
    text += "(LUFS integrated, LRA in LU, sample peak in dBFS, true peak in dBTP, crest in dB; '-' not measured";
    text += rangeMissing ? "; the loudness range needs 3 s of audio)\n" : ")\n";
    return text;
}

std::string json(const std::vector<FileResult>& results)
{
    using TextOutput::jsonNumber;
    using TextOutput::jsonString;
    // Builds one object of figures, with the reason for a missing loudness or range directly after
    // its number, or null when there is none.
    const auto figures = [](const Loudness::Figures& f, const char* indent)
    {
        const auto v = valuesOf(f);
        const auto reason = [](const juce::String& s) { return s.isEmpty() ? std::string("null") : jsonString(s); };
        std::string o = "{\n";
        for (size_t i = 0; i < v.size(); ++i)
        {
            o += std::string(indent) + "  \"" + figureNames[i] + "\": " + jsonNumber(v[i]) + ",\n";
            if (i == 0)
                o += std::string(indent) + "  \"integratedLufsMissing\": " + reason(f.integratedMissing) + ",\n";
            if (i == 1)
                o += std::string(indent) + "  \"loudnessRangeMissing\": " + reason(f.rangeMissing) + ",\n";
        }
        // The text ends in ",\n", so the comma is the second character from the end; the line
        // break after it stays.
        o.erase(o.size() - 2, 1); // the last comma
        return o + indent + "}";
    };

    std::string o = "[";
    for (size_t k = 0; k < results.size(); ++k)
    {
        const auto& r = results[k];
        o += k ? ",\n  {\n" : "\n  {\n";
        o += "    \"file\": " + jsonString(r.file) + ",\n";
        o += "    \"status\": " + std::string(r.ok ? "\"ok\"" : "\"failed\"") + ",\n";
        o += "    \"error\": " + (r.ok ? std::string("null") : jsonString(r.error)) + ",\n";
        o += "    \"format\": " + (r.format.isEmpty() ? std::string("null") : jsonString(r.format)) + ",\n";
        // runJob fills in format, rate, channels and length only after the file has been opened,
        // so a file that could not be opened has null here rather than a misleading 0.
        o += "    \"sampleRate\": " + (r.sampleRate > 0.0 ? jsonNumber(r.sampleRate) : "null") + ",\n";
        o += "    \"channels\": " + (r.channels > 0 ? std::to_string(r.channels) : "null") + ",\n";
        o += "    \"lengthSeconds\": " + (r.sampleRate > 0.0 ? jsonNumber(r.seconds) : "null") + ",\n";
        o += "    \"input\": " + (r.hasInput ? figures(r.input, "    ") : "null") + ",\n";
        o += "    \"output\": " + (r.hasOutput ? figures(r.output, "    ") : "null") + "\n";
        o += "  }";
    }
    return o + (results.empty() ? "]\n" : "\n]\n");
}

std::string csv(const std::vector<FileResult>& results)
{
    using TextOutput::csvField;
    using TextOutput::csvNumber;
    // Gives 18 columns: seven about the file, five figures for each side named like
    // "input.truePeakDb", and the note.
    std::string o = "file,status,error,format,sampleRate,channels,lengthSeconds";
    for (const char* side : { "input", "output" })
        for (const char* name : figureNames)
            o += std::string(",") + side + "." + name;
    o += ",note\n";
    for (const auto& r : results)
    {
        o += csvField(r.file) + "," + (r.ok ? "ok" : "failed") + "," + csvField(r.ok ? juce::String() : r.error) + ","
            + csvField(r.format) + "," + (r.sampleRate > 0.0 ? csvNumber(r.sampleRate) : "") + ","
            + (r.channels > 0 ? std::to_string(r.channels) : "") + ","
            + (r.sampleRate > 0.0 ? csvNumber(r.seconds) : "");
        // A side that was not measured still writes its five commas, otherwise the note would
        // slide under a figure's heading.
        for (const auto* f : { &r.input, &r.output })
        {
            const bool measured = f == &r.input ? r.hasInput : r.hasOutput;
            for (const double v : valuesOf(*f))
                o += "," + (measured ? csvNumber(v) : std::string());
        }
        // A failed file has its reason in the error column already, so the note is filled only for
        // files that went well.
        o += "," + csvField(r.ok ? missingNote(r) : juce::String()) + "\n";
    }
    return o;
}
} // namespace Batch

namespace
{
const char* const usage = "usage: zuk-render batch IN_DIR OUT_DIR [id=value ...] [--preset NAME|FILE] [--jobs N] "
                          "[--report FILE.json] [--plots DIR]\n"
                          "                        [--midi DIR [--midi-notes K,S,H] [--bpm X]]";

// Every call comes before the first worker starts, so exit code 2 means that no file was
// processed, while 1 stands for a run with failures, an unwritten report or nothing to do.
int refuse(const juce::String& message, bool withUsage = false)
{
    std::cerr << "zuk-render batch: " << message << std::endl;
    if (withUsage)
        std::cerr << usage << std::endl;
    return 2;
}

// `jobs` stays 0 when --jobs is not given, which runBatchCommand reads as one worker per hardware
// thread.
struct Options
{
    juce::StringArray dirs, settings;
    juce::String preset, report, plots, midi;
    juce::String midiNotes, bpm;
    int jobs = 0;
};

juce::String parseArguments(const juce::StringArray& args, Options& options)
{
    // Sorts each word into an option, a setting or a folder. An option given twice keeps its last
    // value, while settings and folders pile up in the order given.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // "--flag value" or "--flag=value".
        const auto valueOf = [&](const char* flag, juce::String& value) -> juce::String
        {
            if (arg == flag)
            {
                if (i + 1 >= args.size() || args[i + 1].isEmpty())
                    return juce::String(flag) + " needs a value";
                // Moves the outer loop's index, captured by reference, past the value so that it
                // is not read again as a folder or setting.
                value = args[++i];
            }
            else
            {
                value = arg.fromFirstOccurrenceOf("=", false, false);
                if (value.isEmpty())
                    return juce::String(flag) + " needs a value";
            }
            return {};
        };
        // Matches the whole flag or the flag with "=", so "--midi-notes" is not mistaken for
        // "--midi".
        const auto is = [&arg](const char* flag) { return arg == flag || arg.startsWith(juce::String(flag) + "="); };

        juce::String error;
        if (is("--preset"))
            error = valueOf("--preset", options.preset);
        else if (is("--report"))
            error = valueOf("--report", options.report);
        else if (is("--plots"))
            error = valueOf("--plots", options.plots);
        else if (is("--midi"))
            error = valueOf("--midi", options.midi);
        else if (is("--midi-notes"))
            error = valueOf("--midi-notes", options.midiNotes);
        else if (is("--bpm"))
            error = valueOf("--bpm", options.bpm);
        else if (is("--jobs"))
        {
            juce::String value;
            error = valueOf("--jobs", value);
            if (error.isEmpty())
            {
                // The length limit comes before the number is used, so a long row of digits cannot
                // overflow. The digits-only test also refuses signs and fractions.
                if (!value.containsOnly("0123456789") || value.length() > 3 || value.getIntValue() < 1
                    || value.getIntValue() > 256)
                    return "--jobs \"" + value + "\" is not a whole number from 1 to 256";
                options.jobs = value.getIntValue();
            }
        }
        else if (arg.startsWith("-"))
            return "unknown option " + arg;
        else if (arg.containsChar('='))
            options.settings.add(arg);
        else
            options.dirs.add(arg);
        if (error.isNotEmpty())
            return error;
    }
    if (options.dirs.size() != 2)
        return options.dirs.size() < 2 ? "give an input and an output folder"
                                       : "too many folders: " + options.dirs.joinIntoString(" ");
    if (options.report.isNotEmpty() && !options.report.endsWithIgnoreCase(".json"))
        return "--report names a .json file (the CSV goes beside it)";
    if ((options.midiNotes.isNotEmpty() || options.bpm.isNotEmpty()) && options.midi.isEmpty())
        return juce::String(options.midiNotes.isNotEmpty() ? "--midi-notes" : "--bpm") + " is for --midi";
    return {};
}

juce::File fileFromArgument(const juce::String& path)
{
    // getChildFile takes an absolute path as it is, so only relative paths are joined to the
    // working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The path with every symbolic link resolved, also for a folder that does
// not exist yet (its nearest existing ancestor is resolved).
juce::File resolved(const juce::File& file)
{
    // Strips missing names from the end until something exists, resolves that part, then puts the
    // names back. If /data/link points to /mnt/a, the path /data/link/new/x gives the rest "new",
    // "x" and the result /mnt/a/new/x. The loop also ends at the root, which is its own parent.
    juce::File existing = file;
    juce::StringArray rest;
    while (!existing.exists() && existing.getParentDirectory() != existing)
    {
        rest.insert(0, existing.getFileName());
        existing = existing.getParentDirectory();
    }
    juce::File result = existing;
    // With a null buffer realpath allocates the result, which is why it has to be freed. If it
    // fails, the unresolved path is used.
    if (char* real = ::realpath(existing.getFullPathName().toRawUTF8(), nullptr))
    {
        result = juce::File(juce::String::fromUTF8(real));
        std::free(real);
    }
    for (const auto& part : rest)
        result = result.getChildFile(part);
    return result;
}

bool sameOrInside(const juce::File& inner, const juce::File& outer)
{
    // Compares paths only and does not follow links, so callers pass folders that have been
    // through `resolved`.
    return inner == outer || inner.isAChildOf(outer);
}

// Shows progress on stderr, which leaves stdout to the table. A terminal gets one line that is
// redrawn in place, anything else gets plain lines for a log. The public methods are called from
// several workers, and the mutex guards the counters as well as the output, so lines do not mix.
class ProgressDisplay
{
public:
    ProgressDisplay(int total) : total(total), tty(::isatty(::fileno(stderr)) != 0) {}

    void started(const juce::String& file)
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = file;
        if (tty)
            drawLine();
    }

    void finished(const Batch::FileResult& r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        const auto count = "[" + juce::String(done) + "/" + juce::String(total) + "] ";
        if (tty)
        {
            // On a terminal only failures get a lasting line: the status line is erased, the
            // failure takes its place and the status is drawn again below it.
            if (!r.ok)
                std::cerr << "\r\x1b[K" << count << r.file << ": failed: " << r.error << "\n";
            drawLine();
        }
        else
        {
            std::cerr << count << r.file << (r.ok ? ": ok" : ": failed: " + r.error) << ", " << timeLeft() << std::endl;
        }
    }

    // A long file's own progress, `shown` the last step told of it: on a
    // terminal its percent in the line, in a log a line at every tenth.
    void advanced(const juce::String& file, double fraction, int& shown)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tty)
        {
            // `shown` belongs to the caller and starts at 0 for each file. A redraw happens only
            // when the whole percent changes, so frequent calls cost little output.
            const int percent = static_cast<int>(fraction * 100.0);
            if (percent == shown)
                return;
            shown = percent;
            current = file + " (" + juce::String(percent) + " %)";
            drawLine();
            return;
        }
        // A fraction of 0.37 gives 3 and prints "30 %" once; later calls stay silent until 0.4.
        const int tenth = static_cast<int>(fraction * 10.0);
        if (tenth <= shown || tenth >= 10) // the whole file gets its own line
            return;
        shown = tenth;
        std::cerr << "[" << done << "/" << total << "] " << file << ": " << tenth * 10 << " %" << std::endl;
    }

    void end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tty)
            std::cerr << "\r\x1b[K" << std::flush;
    }

private:
    juce::String timeLeft() const
    {
        if (done == 0)
            return "time left: unknown";
        // Uses wall time per finished file, so the speed-up from several workers is already in it:
        // 4 of 10 files after 20 s gives 20 / 4 * 6 = 30 s. Like drawLine it expects the caller to
        // hold the mutex, which cannot be locked twice by one thread.
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        return "time left: " + minutesAndSeconds(elapsed / done * (total - done));
    }

    void drawLine()
    {
        auto line = "[" + juce::String(done) + "/" + juce::String(total) + "] " + timeLeft() + "  " + current;
        // Cut to 107 characters plus three dots. The carriage return goes back only to the start
        // of the current row, so a wrapped line would leave remains above it.
        if (line.length() > 110)
            line = line.substring(0, 107) + "...";
        std::cerr << "\r\x1b[K" << line << std::flush;
    }

    std::mutex mutex;
    const int total;
    const bool tty;
    int done = 0;
    juce::String current;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
};

// The work for one file. A default `plot` or `midi` means that this output was not asked for;
// `relative` is the name used in messages and reports.
struct Job
{
    juce::File input, output, plot, midi;
    juce::String relative;
};

// One file from reading to the written output, its figures, its picture
// and its hits, all in one pass over the file: only a few blocks of audio
// are held, whatever its length. Never leaves a partial output file.
Batch::FileResult runJob(const Job& job, const Batch::Recipe& recipe, const Render::Progress& progress)
{
    // `ok` is set only at the very end, so each early return leaves a failed result with its
    // reason and whatever was learnt up to then.
    Batch::FileResult r;
    r.file = job.relative;
    AudioFile::Reader reader;
    if (auto error = reader.open(job.input); error.isNotEmpty())
    {
        r.error = error;
        return r;
    }
    r.format = AudioFile::describe(reader.format());
    r.sampleRate = reader.sampleRate();
    r.channels = reader.channels();
    r.seconds = static_cast<double>(reader.frames()) / reader.sampleRate();
    if (auto error = Render::unprocessable(r.channels, r.sampleRate); error.isNotEmpty())
    {
        r.error = "has " + error;
        return r;
    }
    const bool mono = r.channels == 1;
    Loudness::Meter inputMeter, outputMeter;
    if (auto error = inputMeter.start(r.channels, r.sampleRate); error.isNotEmpty())
    {
        r.error = error;
        return r;
    }
    // Started with the same channels and rate that the input meter has just accepted.
    outputMeter.start(r.channels, r.sampleRate);
    std::unique_ptr<Plots::Trace> dryTrace, processedTrace;
    if (job.plot != juce::File())
    {
        // Both traces are told the full frame count in advance, since the audio passes only once.
        dryTrace = std::make_unique<Plots::Trace>();
        processedTrace = std::make_unique<Plots::Trace>();
        dryTrace->start(r.channels, reader.frames());
        processedTrace->start(r.channels, reader.frames());
    }
    std::unique_ptr<HitMidi::HitLog> hits;
    if (job.midi != juce::File())
        hits = std::make_unique<HitMidi::HitLog>(r.sampleRate);

    // Workers may create the same folder at once: what counts is that it exists.
    job.output.getParentDirectory().createDirectory();
    // Opened before rendering, so an output that cannot be written fails without wasting the work.
    // It takes the reader's own format, hence the same container and encoding.
    AudioFile::Writer writer;
    if (auto error = writer.open(job.output, r.channels, r.sampleRate, reader.format()); error.isNotEmpty())
    {
        r.error = error;
        return r;
    }

    // Holds one block for the mono fold, so the output callback must not be given more than
    // recipe.blockSize frames.
    std::vector<float> folded(mono ? static_cast<size_t>(recipe.blockSize) : 0);
    juce::String writeError;
    Render::Stats stats;
    const bool complete = Render::stream(
        r.channels, reader.frames(), r.sampleRate, recipe.blockSize, recipe.settings, stats,
        [&](float* const* channels, int n)
        {
            // `got` can be smaller than n in a damaged file. Only the frames really read are
            // measured, drawn and searched for hits, and returning the count passes the shortfall
            // on to the stream.
            const int got = reader.read(channels, n);
            inputMeter.add(channels, got);
            if (dryTrace != nullptr)
                dryTrace->add(channels, got);
            if (hits != nullptr)
                hits->add(channels[0], channels[mono ? 0 : 1], got);
            return got;
        },
        [&](const float* const* channels, int n)
        {
            // A mono file went in through the mono input, as a host's mono
            // track would: its (identical) two output channels fold back to one.
            const float* const* out = channels;
            const float* foldedChannel[1] { folded.data() };
            if (mono)
            {
                Batch::foldToMono(channels[0], channels[1], folded.data(), n);
                out = foldedChannel;
            }
            // The meter and the trace get the same folded audio as the file, so the figures
            // describe what is written. A write error is kept for the report and returned as false
            // to the stream.
            writeError = writer.write(out, n);
            outputMeter.add(out, n);
            if (processedTrace != nullptr)
                processedTrace->add(out, n);
            return writeError.isEmpty();
        },
        r.seconds >= 30.0 ? progress : Render::Progress(), recipe.state.isEmpty() ? nullptr : &recipe.state);
    // An incomplete render has one of two sources: the writer's error was caught in the callback
    // above, and otherwise the reader holds the reason. The temporary file is discarded either
    // way.
    if (!complete)
    {
        writer.abandon();
        r.error = writeError.isNotEmpty() ? writeError : reader.error();
        return r;
    }
    // Comes before writer.finish, so a failed measurement still leaves the target untouched.
    if (auto error = inputMeter.finish(r.input); error.isNotEmpty())
    {
        writer.abandon();
        r.error = error;
        return r;
    }
    r.hasInput = true;
    // If this fails, hasInput is already set, so the report shows the input figures beside the
    // error.
    if (auto error = writer.finish(); error.isNotEmpty())
    {
        r.error = error;
        return r;
    }
    outputMeter.finish(r.output);
    r.hasOutput = true;

    if (dryTrace != nullptr)
    {
        dryTrace->finish();
        processedTrace->finish();
        job.plot.getParentDirectory().createDirectory();
        const auto title = job.relative + (recipe.description.isEmpty() ? "" : "  (" + recipe.description + ")");
        // The output is in place by now and stays there. The file still counts as failed, keeps
        // its figures, and the MIDI step below is not reached.
        if (auto error = Plots::write(job.plot, *dryTrace, *processedTrace, r.sampleRate, title); error.isNotEmpty())
        {
            r.error = "processed, but the picture failed: " + error;
            return r;
        }
    }
    if (hits != nullptr)
    {
        // The log is closed first, since the count and the MIDI file are both taken from the
        // finished list of hits.
        hits->finish();
        r.hits = static_cast<int>(hits->hits().size());
        const auto midi = HitMidi::makeFile(hits->hits(), r.sampleRate, recipe.midi, job.input.getFileName());
        if (auto error = HitMidi::write(job.midi, midi); error.isNotEmpty())
        {
            r.error = "processed, but the MIDI file failed: " + error;
            return r;
        }
    }
    r.ok = true;
    return r;
}

bool writeText(const juce::File& file, const std::string& text)
{
    // Writes to a temporary file first and swaps it in only if every byte was written, so an older
    // report survives a failed write.
    juce::TemporaryFile temp(file);
    return temp.getFile().replaceWithData(text.data(), text.size()) && temp.overwriteTargetFileWithTemporary();
}
} // namespace

int runBatchCommand(const juce::StringArray& args)
{
    // Asking for help anywhere among the arguments wins over all checks of the others.
    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << usage << std::endl;
        return 0;
    }
    Options options;
    if (const auto error = parseArguments(args, options); error.isNotEmpty())
        return refuse(error, true);

    // One recipe serves all files. The workers only read it, so it has to be complete before they
    // start.
    Batch::Recipe recipe;
    {
        // The scope ends this processor before the batch begins; the workers do not use it.
        ZUKProcessor layout; // only to check the settings
        if (options.preset.isNotEmpty())
        {
            if (const auto error = loadPresetOption(options.preset, recipe.state); error.isNotEmpty())
                return refuse(error);
            recipe.description = "preset " + options.preset.trim();
        }
        for (const auto& text : options.settings)
        {
            // Settings keep their order on the command line and are checked against the real
            // parameters, so an error turns up here once instead of in every file.
            Render::Setting s;
            if (const auto error = Render::parseSetting(layout.parameters, text, s); error.isNotEmpty())
                return refuse(error, true);
            recipe.settings.push_back(s);
            recipe.description += (recipe.description.isEmpty() ? "" : ", ") + text.removeCharacters(" ");
        }
        // The hits' notes follow the mode the files render in.
        if (!recipe.state.isEmpty())
            layout.setStateInformation(recipe.state.getData(), static_cast<int>(recipe.state.getSize()));
        // Applied on top of the preset, so a mode setting given by hand wins over the preset's.
        // The parameter takes a value from 0 to 1, hence the conversion.
        for (const auto& s : recipe.settings)
            if (auto* param = layout.parameters.getParameter(s.id))
                param->setValueNotifyingHost(param->convertTo0to1(s.value));
        recipe.midi.mode =
            modeFromIndex(juce::roundToInt(layout.parameters.getRawParameterValue("mode")->load()));
    }
    if (options.midiNotes.isNotEmpty())
        if (const auto error = HitMidi::parseNotes(options.midiNotes, recipe.midi.notes); error.isNotEmpty())
            return refuse(error, true);
    if (options.bpm.isNotEmpty())
        if (const auto error = HitMidi::parseBpm(options.bpm, recipe.midi.bpm); error.isNotEmpty())
            return refuse(error, true);

    const auto inDir = fileFromArgument(options.dirs[0]);
    const auto outDir = fileFromArgument(options.dirs[1]);
    if (!inDir.isDirectory())
        return refuse("no such folder: " + inDir.getFullPathName());
    // Links are resolved first, otherwise an output folder that is a link into the input folder
    // would pass the tests below.
    const auto realIn = resolved(inDir);
    const auto realOut = resolved(outDir);
    // Either way round, an output path could land on an input.
    if (sameOrInside(realOut, realIn))
        return refuse("the output folder " + outDir.getFullPathName() + " is inside the input folder "
                      + inDir.getFullPathName() + ": inputs could be overwritten");
    if (sameOrInside(realIn, realOut))
        return refuse("the input folder " + inDir.getFullPathName() + " is inside the output folder "
                      + outDir.getFullPathName() + ": inputs could be overwritten");
    // Checked in one direction only: pictures may not go inside the input folder, but the input
    // may lie below the pictures folder. The MIDI folder is handled alike.
    const auto plotDir = options.plots.isNotEmpty() ? fileFromArgument(options.plots) : juce::File();
    if (options.plots.isNotEmpty() && sameOrInside(resolved(plotDir), realIn))
        return refuse("the pictures folder " + plotDir.getFullPathName() + " is inside the input folder");
    const auto midiDir = options.midi.isNotEmpty() ? fileFromArgument(options.midi) : juce::File();
    if (options.midi.isNotEmpty() && sameOrInside(resolved(midiDir), realIn))
        return refuse("the MIDI folder " + midiDir.getFullPathName() + " is inside the input folder");
    // The report's folder has to exist already. Testing it here avoids finding out after the whole
    // batch has run.
    const auto reportFile = options.report.isNotEmpty() ? fileFromArgument(options.report) : juce::File();
    if (reportFile != juce::File() && !reportFile.getParentDirectory().isDirectory())
        return refuse("no such folder for the report: " + reportFile.getParentDirectory().getFullPathName());

    int skipped = 0;
    std::vector<Job> jobs;
    for (const auto& relative : AudioFile::findUnder(inDir, skipped))
    {
        Job job;
        job.input = inDir.getChildFile(relative);
        job.output = outDir.getChildFile(relative);
        job.relative = relative;
        // The picture keeps the full name and adds to it, the MIDI file replaces the extension:
        // "kit/kick.wav" gives "kit/kick.wav.png" and "kit/kick.mid". Only the second can make two
        // inputs meet in one path, which is tested next.
        if (plotDir != juce::File())
            job.plot = plotDir.getChildFile(relative + ".png");
        if (midiDir != juce::File())
            job.midi = midiDir.getChildFile(relative.upToLastOccurrenceOf(".", false, false) + ".mid");
        jobs.push_back(job);
    }
    // kick.wav and kick.flac side by side would write one kick.mid.
    std::map<juce::String, juce::String> midiWriters;
    // emplace leaves an existing entry alone, so `at` then points to the first file that claimed
    // the path and the message can name both.
    for (const auto& job : jobs)
        if (midiDir != juce::File())
            if (const auto [at, added] = midiWriters.emplace(job.midi.getFullPathName(), job.relative); !added)
                return refuse(at->second + " and " + job.relative + " would both write " + at->first);

    // Returns before the output folder is created, so an empty run leaves no folder behind.
    if (jobs.empty())
    {
        std::cerr << "zuk-render batch: no audio files in " << inDir.getFullPathName()
                  << (skipped > 0 ? " (" + juce::String(skipped) + " other files)" : juce::String(" (empty)"))
                  << ": nothing to do" << std::endl;
        return 1;
    }
    if (!outDir.isDirectory() && !outDir.createDirectory())
        return refuse("cannot create the folder " + outDir.getFullPathName());

    // A processor allocates some megabytes when it is made and prepared.
    // Kept in the workers' heaps rather than mapped and unmapped per file,
    // the next file reuses pages already touched: otherwise page faults
    // (one address-space lock for all threads) cost more than the rendering
    // of a short file, and a second worker slowed the batch down.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    // Each worker runs its own processors, a fresh one per file, so a file's
    // result does not depend on which files went before it or on the number
    // of workers. Each processor takes its learning decisions by the audio
    // it is given, so no message loop needs to run here.
    const int workers = std::min<int>(
        options.jobs > 0 ? options.jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency())),
        static_cast<int>(jobs.size()));
    // Sized in advance, so each worker writes to its own element without a lock and the vector
    // does not move. The reports keep the sorted order of the files, whichever finishes first.
    std::vector<Batch::FileResult> results(jobs.size());
    ProgressDisplay progress(static_cast<int>(jobs.size()));
    std::atomic<size_t> next { 0 };
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back(
                [&]
                {
                    // next++ is atomic and hands out each index once. Fast workers simply take
                    // more files, and a worker ends when the index passes the last job.
                    for (size_t k = next++; k < jobs.size(); k = next++)
                    {
                        progress.started(jobs[k].relative);
                        // A fresh counter for each file; advanced compares against it and updates
                        // it.
                        int shown = 0;
                        results[k] = runJob(jobs[k], recipe,
                                            [&](double fraction)
                                            { progress.advanced(jobs[k].relative, fraction, shown); });
                        progress.finished(results[k]);
                    }
                });
        // The results may be read only after all workers have joined. It also ends their use of
        // the locals they captured by reference.
        for (auto& t : threads)
            t.join();
    }
    progress.end();
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

    std::cout << Batch::table(results);
    int failed = 0;
    double audioSeconds = 0.0;
    for (const auto& r : results)
    {
        // Failed files add nothing to the audio time, so the speed printed below covers finished
        // work only: 600 s of audio in 20 s gives 30.0x.
        failed += r.ok ? 0 : 1;
        audioSeconds += r.ok ? r.seconds : 0.0;
    }
    std::cout << results.size() << " files, " << results.size() - static_cast<size_t>(failed) << " ok, " << failed
              << " failed" << (skipped > 0 ? ", " + juce::String(skipped) + " other files skipped" : juce::String())
              << "; " << juce::String(wallSeconds, 2) << " s on " << workers << (workers == 1 ? " worker" : " workers")
              << " (" << juce::String(wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0, 1) << "x real time)"
              << std::endl;

    if (reportFile != juce::File())
    {
        // "out.json" puts "out.csv" beside it. If the JSON cannot be written, the CSV is not
        // tried.
        const auto csvFile = reportFile.withFileExtension("csv");
        if (!writeText(reportFile, Batch::json(results)) || !writeText(csvFile, Batch::csv(results)))
        {
            std::cerr << "zuk-render batch: cannot write the report " << reportFile.getFullPathName() << std::endl;
            return 1;
        }
        std::cout << "report: " << reportFile.getFullPathName() << " and " << csvFile.getFileName() << std::endl;
    }
    // One failed file is enough for exit code 1, even though the others have been written.
    return failed > 0 ? 1 : 0;
}
