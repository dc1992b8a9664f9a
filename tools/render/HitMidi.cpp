#include "HitMidi.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HitMidi
{
namespace
{
float decibels(float linear) { return linear > 0.0f ? 20.0f * std::log10(linear) : -200.0f; }

double energyOf(float shareDb) { return std::pow(10.0, shareDb / 10.0); }
} // namespace

HitLog::HitLog(double rate) : sampleRate(rate), fft(std::make_unique<AnalysisFft>()) { detector.prepare(rate); }

HitLog::~HitLog() = default;

void HitLog::add(const float* left, const float* right, int n)
{
    // In stretches, as the analysis feeds its detector: the quiet samples
    // together, each one with an event on its own.
    constexpr int stretch = 64;
    float cleanLeft[stretch], cleanRight[stretch];
    for (int i = 0; i < n; i += stretch)
    {
        const int count = std::min(stretch, n - i);
        for (int k = 0; k < count; ++k)
        {
            cleanLeft[k] = sanitiseSample(left[i + k]);
            cleanRight[k] = sanitiseSample(right[i + k]);
        }
        for (int j = 0; j < count;)
        {
            j += detector.feedQuiet(cleanLeft + j, cleanRight + j, count - j);
            if (j < count)
            {
                if (detector.processSample(cleanLeft[j], cleanRight[j]))
                    record();
                ++j;
            }
        }
    }
}

void HitLog::finish()
{
    if (detector.closePending(static_cast<int64_t>(sampleRate * 0.03)))
        record();
}

void HitLog::record()
{
    const HitCapture capture = detector.getCapture();
    Hit hit;
    hit.onset = refinedOnset(capture);
    // The measurement leaves the hit's mono samples, from the onset on, in
    // the work buffer.
    measurement.begin(capture, HitMeasurement::commonSet, sampleRate);
    measurement.runToEnd(*fft);
    const int length = std::clamp(capture.length - capture.onsetOffset, 0, HitBuffers::capacity);
    const float* mono = fft->hit.mono.data();

    // The drum is told by its first 30 ms alone: over a longer window a
    // hat or a snare struck on a kick's ringing tail carries more of that
    // tail than of itself.
    const int attack = std::min(length, std::max(1, static_cast<int>(sampleRate * 0.03)));
    fft->powerSpectrum(mono, attack);
    hit.attackLowShare = static_cast<float>(energyOf(fft->bandShareDb(20.0, 160.0, sampleRate)));
    hit.attackHighShare = static_cast<float>(energyOf(fft->bandShareDb(2500.0, 8000.0, sampleRate))
                                             + energyOf(fft->bandShareDb(8000.0, 16000.0, sampleRate)));
    float peak = 0.0f;
    for (int i = 0, end = std::min(length, static_cast<int>(sampleRate * 0.05)); i < end; ++i)
        peak = std::max(peak, std::abs(mono[i]));
    hit.peakDb = decibels(peak);
    found.push_back(hit);
}

juce::int64 HitLog::refinedOnset(const HitCapture& capture) const
{
    // The detector fires on the envelope, a little after the attack began.
    // The onset a producer places a sample at is where the waveform first
    // moves: looking from 20 ms before the detection (but not into the
    // previous hit) to 5 ms after, the steepest 0.25 ms of the attack is
    // found, and the attack is followed back while its slope stays above a
    // twentieth of that and twice the slope of the quiet before it.
    const juce::int64 detected = capture.start + capture.onsetOffset;
    const juce::int64 counter = detector.getCounter();
    const juce::int64 oldest = counter - detector.getHistorySize() + 2;
    const juce::int64 previous = found.empty() ? std::numeric_limits<juce::int64>::min() / 2 : found.back().onset;
    constexpr double back = 0.02, gap = 0.02, ahead = 0.005, window = 0.00025, lead = 0.001;
    constexpr float relative = 0.05f, overQuiet = 2.0f;
    const juce::int64 from = std::max({ detected - static_cast<juce::int64>(back * sampleRate),
                                        previous + static_cast<juce::int64>(gap * sampleRate), oldest, juce::int64(1) });
    const juce::int64 to = std::min(detected + static_cast<juce::int64>(ahead * sampleRate), counter);
    if (to - from < 4 || detected < from)
        return detected;
    const auto mono = [&](juce::int64 t)
    {
        const auto i = static_cast<size_t>(t & capture.mask);
        return (capture.left[i] + capture.right[i]) * 0.5f;
    };
    const int w = std::max(1, static_cast<int>(window * sampleRate));
    const int windows = static_cast<int>((to - from) / w);
    std::vector<float> level(static_cast<size_t>(windows));
    for (int k = 0; k < windows; ++k)
    {
        float m = 0.0f;
        for (juce::int64 t = from + k * w; t < from + (k + 1) * w; ++t)
            m = std::max(m, std::abs(mono(t) - mono(t - 1)));
        level[static_cast<size_t>(k)] = m;
    }
    const int detectedWindow = static_cast<int>((detected - from) / w);
    const int leadWindow = std::max(0, detectedWindow - static_cast<int>(lead * sampleRate / w));
    if (leadWindow >= windows)
        return detected;
    int peakWindow = leadWindow;
    for (int k = leadWindow; k < windows; ++k)
        if (level[static_cast<size_t>(k)] > level[static_cast<size_t>(peakWindow)])
            peakWindow = k;
    float floorLevel = std::numeric_limits<float>::max();
    for (int k = 0; k < leadWindow; ++k)
        floorLevel = std::min(floorLevel, level[static_cast<size_t>(k)]);
    if (leadWindow == 0)
        floorLevel = 0.0f;
    const float threshold = std::max(relative * level[static_cast<size_t>(peakWindow)], overQuiet * floorLevel);
    int k = peakWindow;
    while (k > 0 && level[static_cast<size_t>(k - 1)] >= threshold)
        --k;
    juce::int64 onset = from + static_cast<juce::int64>(k) * w;
    for (juce::int64 t = onset; t < onset + w; ++t)
        if (std::abs(mono(t) - mono(t - 1)) >= threshold)
        {
            onset = t;
            break;
        }
    return std::min(onset, detected);
}

Drum classify(const Hit& hit)
{
    if (hit.attackHighShare >= 0.6f)
        return Drum::hat;
    if (hit.attackLowShare >= 0.4f)
        return Drum::kick;
    return Drum::snare;
}

int velocityFor(float peakDb, float loudestDb)
{
    const double below = std::min(0.0, static_cast<double>(peakDb) - loudestDb);
    return std::clamp(static_cast<int>(std::lround(127.0 * std::pow(10.0, below / 40.0))), 1, 127);
}

int noteFor(const Hit& hit, const Options& options)
{
    switch (options.mode)
    {
        case Mode::kick: return options.notes.kick;
        case Mode::snare: return options.notes.snare;
        case Mode::drums: break;
    }
    switch (classify(hit))
    {
        case Drum::kick: return options.notes.kick;
        case Drum::snare: return options.notes.snare;
        case Drum::hat: return options.notes.hat;
    }
    return options.notes.snare;
}

juce::MidiFile makeFile(const std::vector<Hit>& hits, double sampleRate, const Options& options,
                        const juce::String& trackName)
{
    // The tempo as the file stores it (whole microseconds per quarter), and
    // the ticks from that, so a reader turns them back into the same times.
    const int microsPerQuarter = static_cast<int>(std::lround(60.0e6 / options.bpm));
    const double ticksPerSecond = ticksPerQuarter * 1.0e6 / microsPerQuarter;
    const auto tickOf = [&](double seconds) { return static_cast<double>(std::llround(seconds * ticksPerSecond)); };
    const double length = std::max(1.0, tickOf(0.03));

    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::textMetaEvent(3, trackName), 0.0);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(microsPerQuarter), 0.0);
    // 4/4 with the standard 24 clocks per click and eight 32nds a quarter
    // (JUCE's own helper writes 1 and 96).
    const juce::uint8 fourFour[] { 0xff, 0x58, 0x04, 4, 2, 24, 8 };
    track.addEvent(juce::MidiMessage(fourFour, static_cast<int>(sizeof(fourFour))), 0.0);

    float loudest = -200.0f;
    for (const auto& hit : hits)
        loudest = std::max(loudest, hit.peakDb);
    for (const auto& hit : hits)
    {
        const double at = tickOf(static_cast<double>(hit.onset) / sampleRate);
        const int note = noteFor(hit, options);
        const auto velocity = static_cast<juce::uint8>(velocityFor(hit.peakDb, loudest));
        track.addEvent(juce::MidiMessage::noteOn(channel, note, velocity), at);
        track.addEvent(juce::MidiMessage::noteOff(channel, note), at + length);
    }
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);
    return file;
}

juce::String write(const juce::File& file, const juce::MidiFile& midi)
{
    juce::MemoryOutputStream bytes;
    if (!midi.writeTo(bytes, 0))
        return "cannot encode " + file.getFullPathName();
    if (!file.getParentDirectory().createDirectory())
        return "cannot create the folder " + file.getParentDirectory().getFullPathName();
    juce::TemporaryFile temp(file);
    if (!temp.getFile().replaceWithData(bytes.getData(), bytes.getDataSize())
        || !temp.overwriteTargetFileWithTemporary())
        return "cannot write " + file.getFullPathName();
    return {};
}

juce::String parseNotes(const juce::String& text, Notes& out)
{
    const auto parts = juce::StringArray::fromTokens(text, ",", "");
    int values[3] {};
    bool good = parts.size() == 3;
    for (int i = 0; good && i < 3; ++i)
    {
        const auto part = parts[i].trim();
        good = part.isNotEmpty() && part.length() <= 3 && part.containsOnly("0123456789") && part.getIntValue() <= 127;
        values[i] = part.getIntValue();
    }
    if (!good)
        return "--midi-notes \"" + text + "\" is not three notes from 0 to 127: kick,snare,hat (e.g. 36,38,42)";
    out = { values[0], values[1], values[2] };
    return {};
}

juce::String parseBpm(const juce::String& text, double& out)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    const double value = s.empty() ? 0.0 : std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !(value >= minBpm && value <= maxBpm))
        return "--bpm \"" + text + "\" is not a tempo from " + juce::String(minBpm, 0) + " to "
            + juce::String(maxBpm, 0);
    out = value;
    return {};
}
} // namespace HitMidi
