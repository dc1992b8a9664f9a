/*
 * Reads and writes audio through libsndfile, turning its interleaved frames into one float array
 * per channel and back. Reader and Writer each hold one chunk of up to 8192 frames: the reader
 * refills it once it has been handed out, the writer empties it when it is full and once more on
 * finishing. An error during a transfer is kept in `failure` and stops further transfers with the
 * file until the object is opened again. The whole-file read and write are built on these two
 * classes, and the helpers on format codes decide what is accepted and how it is named. A Writer
 * is opened, written and finished in that order, and the target changes only at the last step.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace AudioFile
{
namespace
{
// Lets a unique_ptr own the libsndfile handle, so the early returns in the open methods close it.
// The result of sf_close is dropped here, which is why Writer::finish releases the pointer and
// closes it by hand.
struct Closer
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndHandle = std::unique_ptr<SNDFILE, Closer>;

// Bits per sample of an encoding, ignoring the container bits. 0 means an encoding not handled
// here, and Reader::open uses exactly that to refuse a file, so a new case here also widens what
// can be read.
int bitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 32;
        case SF_FORMAT_DOUBLE: return 64;
        default: return 0;
    }
}

// WAVEX is a type of its own in libsndfile, so an extensible WAV would be refused if only
// SF_FORMAT_WAV were tested.
bool supportedContainer(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC;
}

juce::String containerName(int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "WAV";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        default: return "audio";
    }
}

// libsndfile opens a WAV or AIFF whose data chunk runs past the end of the
// file and quietly reads what is there; its log keeps the sizes ("data :
// 132300 (should be 59898)"). A declared size of 0 or 0xFFFFFFFF is the mark
// of a stream written without seeking back, not a cut file.
juce::String truncation(SNDFILE* f)
{
    // The log is one block of text with a line per chunk. For "data : 132300 (should be 59898)"
    // the number after the colon is the declared size and the one after "(should be" is what the
    // file holds; 59898 < 132300, so the file is reported as cut. getLargeIntValue stops at the
    // first character that is not a digit, so the rest of the line does no harm. SSND is the AIFF
    // name for the same chunk.
    char log[8192] {};
    sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
    for (const auto& line : juce::StringArray::fromLines(log))
    {
        const auto t = line.trim();
        if (!(t.startsWith("data") || t.startsWith("SSND")) || !t.contains("(should be"))
            continue;
        const auto declared = t.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
        const auto present = t.fromFirstOccurrenceOf("(should be", false, false).trim().getLargeIntValue();
        if (declared != 0 && declared != 0xFFFFFFFFLL && present < declared)
            return "truncated: its audio data ends after " + juce::String(present) + " of " + juce::String(declared)
                + " bytes";
    }
    return {};
}

// The final full stop goes because callers put the text inside a longer sentence or brackets.
juce::String lastError(SNDFILE* f) { return juce::String(sf_strerror(f)).trim().trimCharactersAtEnd("."); }

// Frames from libsndfile's interleaved order into one array per channel
// (from frame `offset` of each), and back. Stereo, the common case, gets a
// loop of its own that the compiler turns into shuffles.
void deinterleave(const float* from, float* const* to, int offset, int channels, int n)
{
    // __restrict promises the compiler that the arrays do not overlap, so left, right and the
    // interleaved chunk must be separate memory.
    if (channels == 2)
    {
        float* __restrict left = to[0] + offset;
        float* __restrict right = to[1] + offset;
        for (int i = 0; i < n; ++i)
        {
            left[i] = from[2 * i];
            right[i] = from[2 * i + 1];
        }
        return;
    }
    // Channel c of frame i sits at i * channels + c: with 3 channels, channel 1 of frame 2 is
    // sample 7. The index is widened to size_t before multiplying so that it cannot overflow an
    // int.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            to[c][offset + i] = from[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
}

void interleave(const float* const* from, int offset, int channels, int n, float* to)
{
    if (channels == 2)
    {
        const float* __restrict left = from[0] + offset;
        const float* __restrict right = from[1] + offset;
        float* __restrict out = to;
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            to[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = from[c][offset + i];
}

// Frames per libsndfile call: large enough that the per-call work vanishes,
// small enough that the interleaved copy stays in the cache.
constexpr int chunkFrames = 8192;
} // namespace

bool looksLikeAudio(const juce::File& file)
{
    // Kinds such as mp3 are listed although Reader::open refuses them: they then show up as failed
    // files with a reason instead of vanishing among the files that are not audio.
    static const juce::StringArray extensions { "wav",  "wave", "aif", "aiff", "aifc", "flac", "mp3",  "ogg", "oga",
                                                "opus", "m4a",  "aac", "wma",  "caf",  "w64",  "rf64", "au",  "snd" };
    return extensions.contains(file.getFileExtension().trimCharactersAtStart(".").toLowerCase());
}

juce::StringArray findUnder(const juce::File& dir, int& others)
{
    others = 0;
    juce::StringArray found;
    for (const auto& file : dir.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
    {
        // The added leading slash lets one test catch a hidden name at any depth, the first
        // included: ".cache/a.wav" becomes "/.cache/a.wav". Hidden files are counted neither as
        // found nor in `others`.
        const auto relative = file.getRelativePathFrom(dir).replaceCharacter('\\', '/');
        if (("/" + relative).contains("/."))
            continue;
        if (looksLikeAudio(file))
            found.add(relative);
        else
            ++others;
    }
    // Sorted with case respected, so the order does not depend on how the file system lists its
    // entries.
    found.sort(false);
    return found;
}

struct Reader::Handle
{
    SndHandle file;
};

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// Handle type.
Reader::Reader() = default;
Reader::~Reader() = default;

int Reader::bitsPerSample() const noexcept { return bitsOf(fileFormat); }

juce::String Reader::open(const juce::File& file)
{
    // The old file is dropped and the counters are cleared before the first check, and the new
    // handle is stored only after the last one. After a refusal read therefore returns 0 and seek
    // false. The reason is only returned, not kept in error().
    handle.reset();
    failure = {};
    filePosition = 0;
    served = buffered = 0;
    if (!file.existsAsFile())
        return "no such file";
    // libsndfile wants the format field to be 0 when it opens a file for reading, hence the zeroed
    // struct.
    SF_INFO info {};
    SndHandle f(sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info));
    if (f == nullptr)
    {
        // There is no handle to ask after a failed open; with a null pointer sf_strerror gives the
        // reason of the last failed open.
        const juce::String reason = juce::String(sf_strerror(nullptr)).trim().trimCharactersAtEnd(".");
        return "not a readable audio file (" + reason + ")";
    }
    if (!supportedContainer(info.format))
        return "unsupported format (WAV, AIFF and FLAC only)";
    if (bitsOf(info.format) == 0)
        return "unsupported sample encoding (integer PCM or float only)";
    if (info.channels < 1)
        return "no audio channels";
    if (info.frames <= 0)
        return "no audio in the file";
    if (const auto cut = truncation(f.get()); cut.isNotEmpty())
        return cut;

    handle = std::make_unique<Handle>(Handle { std::move(f) });
    rate = info.samplerate;
    numChannels = info.channels;
    length = info.frames;
    fileFormat = info.format;
    interleaved.assign(static_cast<size_t>(chunkFrames) * static_cast<size_t>(numChannels), 0.0f);
    return {};
}

int Reader::read(float* const* channelData, int n)
{
    // Alternates between refilling the chunk and copying from it until n frames are delivered or
    // nothing is left. A file of 10000 frames read 512 at a time takes two calls to libsndfile,
    // for 8192 and 1808 frames, and its last read returns 272.
    if (handle == nullptr)
        return 0;
    int done = 0;
    while (done < n)
    {
        if (served == buffered)
        {
            // Whole chunks from the file: one call (and one system call)
            // per chunk, not one per block the caller asks for.
            if (failure.isNotEmpty() || filePosition >= length)
                break;
            const int wanted = static_cast<int>(std::min<juce::int64>(chunkFrames, length - filePosition));
            const auto got = static_cast<int>(sf_readf_float(handle->file.get(), interleaved.data(), wanted));
            // A short chunk is not thrown away: the frames that did arrive are still handed out,
            // and the failure recorded below stops the next refill. filePosition counts frames
            // taken from the file, so it can be ahead of what the caller has received.
            buffered = std::max(0, got);
            served = 0;
            filePosition += buffered;
            if (sf_error(handle->file.get()) != SF_ERR_NO_ERROR)
                failure = "corrupt: " + lastError(handle->file.get()) + " after " + juce::String(filePosition)
                    + " of " + juce::String(length) + " frames";
            else if (got < wanted)
                failure = "truncated: " + juce::String(filePosition) + " of " + juce::String(length)
                    + " frames readable";
            if (buffered == 0)
                break;
        }
        const int count = std::min(n - done, buffered - served);
        deinterleave(interleaved.data() + static_cast<size_t>(served) * static_cast<size_t>(numChannels), channelData,
                     done, numChannels, count);
        served += count;
        done += count;
    }
    return done;
}

bool Reader::seek(juce::int64 frame)
{
    // After a failure the reader stays stopped, so a seek cannot hide it. A frame equal to length
    // is allowed, and the next read then returns 0.
    if (handle == nullptr || failure.isNotEmpty() || frame < 0 || frame > length)
        return false;
    if (sf_seek(handle->file.get(), frame, SEEK_SET) != frame)
        return false;
    // The chunk read ahead belongs to the old position, so it is emptied to force a refill from
    // the new one.
    filePosition = frame;
    served = buffered = 0;
    return true;
}

juce::String read(const juce::File& file, Audio& out)
{
    Reader reader;
    if (const auto error = reader.open(file); error.isNotEmpty())
        return error;
    // Keeps the sample data, at 4 bytes a float, within the range of an int. Dividing by the
    // channels instead of multiplying the frames avoids an overflow in the test itself: stereo may
    // have up to 268435455 frames.
    const auto maxSamples = static_cast<juce::int64>(std::numeric_limits<int>::max() / 4);
    if (reader.frames() > maxSamples / reader.channels())
        return "too long";

    const int frames = static_cast<int>(reader.frames());
    out.samples.setSize(reader.channels(), frames);
    if (reader.read(out.samples.getArrayOfWritePointers(), frames) != frames)
        return reader.error();
    out.sampleRate = reader.sampleRate();
    out.format = reader.format();
    out.bitsPerSample = reader.bitsPerSample();
    return {};
}

struct Writer::Handle
{
    SndHandle file;
};

Writer::Writer() = default;
Writer::~Writer() { abandon(); }

juce::String Writer::open(const juce::File& file, int channels, double sampleRate, int format)
{
    // Reusing a Writer with an unfinished file discards that file and its temporary first.
    abandon();
    failure = {};
    const auto dir = file.getParentDirectory();
    if (!dir.isDirectory())
        return "no such directory: " + dir.getFullPathName();
    if (file.isDirectory())
        return "a directory is in the way: " + file.getFullPathName();

    SF_INFO info {};
    info.samplerate = juce::roundToInt(sampleRate);
    info.channels = channels;
    info.format = format;
    if (info.channels < 1 || !sf_format_check(&info))
        return "cannot write " + describe(format) + " with " + juce::String(info.channels) + " channels at "
            + juce::String(info.samplerate) + " Hz";

    // A hidden sibling in the same directory, so the rename cannot cross file systems.
    temp = dir.getNonexistentChildFile("." + file.getFileName() + ".part", "", false);
    SndHandle f(sf_open(temp.getFullPathName().toRawUTF8(), SFM_WRITE, &info));
    if (f == nullptr)
    {
        // libsndfile may have created the file before it gave up.
        temp.deleteFile();
        temp = juce::File();
        return "cannot write " + file.getFullPathName() + " ("
            + juce::String(sf_strerror(nullptr)).trim().trimCharactersAtEnd(".") + ")";
    }
    // Both commands have to come before the first frame is written.
    sf_command(f.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A float WAV's PEAK chunk carries the time of writing: without it
    // the same render gives the same bytes.
    sf_command(f.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    handle = std::make_unique<Handle>(Handle { std::move(f) });
    target = file;
    numChannels = channels;
    buffered = 0;
    interleaved.assign(static_cast<size_t>(chunkFrames) * static_cast<size_t>(channels), 0.0f);
    return {};
}

juce::String Writer::flush()
{
    // The chunk is emptied even when writing failed, so write always has room to continue, but a
    // recorded failure keeps later chunks from reaching the file.
    if (buffered > 0 && failure.isEmpty()
        && sf_writef_float(handle->file.get(), interleaved.data(), buffered) != buffered)
        failure = "cannot write " + target.getFullPathName() + " (" + lastError(handle->file.get()) + ")";
    buffered = 0;
    return failure;
}

juce::String Writer::write(const float* const* channelData, int n)
{
    if (handle == nullptr)
        return failure.isNotEmpty() ? failure : juce::String("nothing open to write to");
    // Frames only gather in the chunk until it is full, so a full disk may show up in a later call
    // than the one that brought the frames, or only in finish.
    for (int done = 0; done < n && failure.isEmpty();)
    {
        const int count = std::min(n - done, chunkFrames - buffered);
        interleave(channelData, done, numChannels, count,
                   interleaved.data() + static_cast<size_t>(buffered) * static_cast<size_t>(numChannels));
        buffered += count;
        done += count;
        if (buffered == chunkFrames)
            flush();
    }
    return failure;
}

juce::String Writer::finish()
{
    if (handle == nullptr)
        return failure.isNotEmpty() ? failure : juce::String("nothing open to write to");
    flush();
    // Closing can still write data and the final header, so its result counts as much as that of a
    // write. release() hands the pointer over, so the handle's own deleter does not close it a
    // second time.
    if (sf_close(handle->file.release()) != 0 && failure.isEmpty())
        failure = "cannot finish " + target.getFullPathName() + " (disk full?)";
    handle.reset();
    // The rename comes after the close, so the target is replaced by a complete file or not at
    // all.
    if (failure.isEmpty()
        && std::rename(temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        failure = "cannot replace " + target.getFullPathName();
    if (failure.isNotEmpty())
        temp.deleteFile();
    temp = juce::File();
    return failure;
}

void Writer::abandon()
{
    // Closes before deleting, and may be called repeatedly or with nothing open. `failure` is left
    // as it is, so a later write or finish still gives the reason.
    if (handle != nullptr)
    {
        sf_close(handle->file.release());
        handle.reset();
    }
    if (temp != juce::File())
        temp.deleteFile();
    temp = juce::File();
    buffered = 0;
}

juce::String write(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int format)
{
    Writer writer;
    // The early returns leave the temporary file to the Writer's destructor.
    if (const auto error = writer.open(file, audio.getNumChannels(), sampleRate, format); error.isNotEmpty())
        return error;
    if (const auto error = writer.write(audio.getArrayOfReadPointers(), audio.getNumSamples()); error.isNotEmpty())
        return error;
    return writer.finish();
}

int formatForName(const juce::File& file, int like)
{
    const auto ext = file.getFileExtension().toLowerCase();
    int major = 0;
    if (ext == ".wav" || ext == ".wave")
        major = SF_FORMAT_WAV;
    else if (ext == ".aif" || ext == ".aiff" || ext == ".aifc")
        major = SF_FORMAT_AIFF;
    else if (ext == ".flac")
        major = SF_FORMAT_FLAC;
    else
        return 0;

    // The .wav extension does not tell WAV from WAVEX, so an extensible source keeps its kind.
    if ((like & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX && major == SF_FORMAT_WAV)
        major = SF_FORMAT_WAVEX;
    // The rate and channel count are only plausible fillers for sf_format_check; the question is
    // whether the container holds the encoding. A 64-bit float WAV going to .flac fails the test
    // and becomes FLAC 24-bit.
    SF_INFO probe {};
    probe.samplerate = 48000;
    probe.channels = 2;
    probe.format = major | (like & SF_FORMAT_SUBMASK);
    return sf_format_check(&probe) ? probe.format : (major | SF_FORMAT_PCM_24);
}

int wav24() { return SF_FORMAT_WAV | SF_FORMAT_PCM_24; }

juce::String describe(int format)
{
    // 32 bits can be integer or float, so float encodings are marked, as in "WAV 32-bit float".
    const int sub = format & SF_FORMAT_SUBMASK;
    const bool isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    return containerName(format) + " " + juce::String(bitsOf(format)) + "-bit" + (isFloat ? " float" : "");
}
} // namespace AudioFile
