#include "AudioFile.h"

#include <sndfile.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace AudioFile
{
namespace
{
struct Closer
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using Handle = std::unique_ptr<SNDFILE, Closer>;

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

juce::String lastError(SNDFILE* f) { return juce::String(sf_strerror(f)).trim().trimCharactersAtEnd("."); }
} // namespace

bool looksLikeAudio(const juce::File& file)
{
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
        const auto relative = file.getRelativePathFrom(dir).replaceCharacter('\\', '/');
        if (("/" + relative).contains("/."))
            continue;
        if (looksLikeAudio(file))
            found.add(relative);
        else
            ++others;
    }
    found.sort(false);
    return found;
}

juce::String read(const juce::File& file, Audio& out)
{
    if (!file.existsAsFile())
        return "no such file";
    SF_INFO info {};
    Handle f(sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info));
    if (f == nullptr)
    {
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
    const auto maxSamples = static_cast<sf_count_t>(std::numeric_limits<int>::max() / 4);
    if (info.frames > maxSamples / info.channels)
        return "too long";
    if (const auto cut = truncation(f.get()); cut.isNotEmpty())
        return cut;

    const int frames = static_cast<int>(info.frames);
    std::vector<float> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
    const auto got = sf_readf_float(f.get(), interleaved.data(), info.frames);
    if (sf_error(f.get()) != SF_ERR_NO_ERROR)
        return "corrupt: " + lastError(f.get()) + " after " + juce::String(static_cast<juce::int64>(got)) + " of "
            + juce::String(frames) + " frames";
    if (got != info.frames)
        return "truncated: " + juce::String(static_cast<juce::int64>(got)) + " of " + juce::String(frames)
            + " frames readable";

    out.samples.setSize(info.channels, frames);
    for (int c = 0; c < info.channels; ++c)
    {
        float* dest = out.samples.getWritePointer(c);
        for (int i = 0; i < frames; ++i)
            dest[i] = interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
    }
    out.sampleRate = info.samplerate;
    out.format = info.format;
    out.bitsPerSample = bitsOf(info.format);
    return {};
}

juce::String write(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int format)
{
    const auto dir = file.getParentDirectory();
    if (!dir.isDirectory())
        return "no such directory: " + dir.getFullPathName();
    if (file.isDirectory())
        return "a directory is in the way: " + file.getFullPathName();

    SF_INFO info {};
    info.samplerate = juce::roundToInt(sampleRate);
    info.channels = audio.getNumChannels();
    info.format = format;
    if (info.channels < 1 || !sf_format_check(&info))
        return "cannot write " + describe(format) + " with " + juce::String(info.channels) + " channels at "
            + juce::String(info.samplerate) + " Hz";

    // A hidden sibling in the same directory, so the rename cannot cross file systems.
    const auto temp = dir.getNonexistentChildFile("." + file.getFileName() + ".part", "", false);
    juce::String error;
    {
        Handle f(sf_open(temp.getFullPathName().toRawUTF8(), SFM_WRITE, &info));
        if (f == nullptr)
            return "cannot write " + file.getFullPathName() + " ("
                + juce::String(sf_strerror(nullptr)).trim().trimCharactersAtEnd(".") + ")";
        sf_command(f.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // A float WAV's PEAK chunk carries the time of writing: without it
        // the same render gives the same bytes.
        sf_command(f.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        const int frames = audio.getNumSamples();
        const int channels = audio.getNumChannels();
        std::vector<float> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c)
        {
            const float* src = audio.getReadPointer(c);
            for (int i = 0; i < frames; ++i)
                interleaved[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = src[i];
        }
        if (sf_writef_float(f.get(), interleaved.data(), frames) != frames)
            error = "cannot write " + file.getFullPathName() + " (" + lastError(f.get()) + ")";
        if (sf_close(f.release()) != 0 && error.isEmpty())
            error = "cannot finish " + file.getFullPathName() + " (disk full?)";
    }
    if (error.isEmpty() && std::rename(temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        error = "cannot replace " + file.getFullPathName();
    if (error.isNotEmpty())
        temp.deleteFile();
    return error;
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

    if ((like & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX && major == SF_FORMAT_WAV)
        major = SF_FORMAT_WAVEX;
    SF_INFO probe {};
    probe.samplerate = 48000;
    probe.channels = 2;
    probe.format = major | (like & SF_FORMAT_SUBMASK);
    return sf_format_check(&probe) ? probe.format : (major | SF_FORMAT_PCM_24);
}

int wav24() { return SF_FORMAT_WAV | SF_FORMAT_PCM_24; }

juce::String describe(int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    const bool isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    return containerName(format) + " " + juce::String(bitsOf(format)) + "-bit" + (isFloat ? " float" : "");
}
} // namespace AudioFile
