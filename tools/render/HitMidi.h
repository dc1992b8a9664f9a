#pragma once
#include "AnalysisFft.h"
#include "HitDetector.h"
#include "HitFeatures.h"
#include "Mode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The hits of a file as notes: every hit the plug-in's analysis detects
// becomes one note of a Standard MIDI File, at its onset, on channel 10.
namespace HitMidi
{
struct Hit
{
    juce::int64 onset = 0; // the first sample of the hit
    float peakDb = -200.0f; // the largest mono sample of its first 50 ms, dBFS
    float attackLowShare = 0.0f;  // the share of its first 30 ms' energy under 160 Hz, 0..1
    float attackHighShare = 0.0f; // and above 2.5 kHz
};

// Finds the hits of audio arriving a stretch at a time with the analysis'
// own detector, and measures each with the analysis' own band shares,
// through the whole file: an analysis run ends after two minutes of sound,
// the log does not. Up to there its hits are the run's hits.
class HitLog
{
public:
    explicit HitLog(double sampleRate);
    ~HitLog();

    void add(const float* left, const float* right, int n);
    // The hit still open at the end counts if 30 ms of it were heard, as
    // in the analysis.
    void finish();

    const std::vector<Hit>& hits() const noexcept { return found; }

private:
    void record();
    juce::int64 refinedOnset(const HitCapture& capture) const;

    double sampleRate;
    HitDetector detector;
    std::unique_ptr<AnalysisFft> fft;
    HitMeasurement measurement;
    std::vector<Hit> found;
};

enum class Drum
{
    kick,
    snare,
    hat
};

// The Drums mode's split of a hit by its attack's spectrum: a hat has
// three fifths or more of the energy above 2.5 kHz; otherwise a kick has
// two fifths or more under 160 Hz; anything else is a snare.
Drum classify(const Hit& hit);

struct Notes
{
    int kick = 36, snare = 38, hat = 42; // General MIDI: bass drum 1, acoustic snare, closed hi-hat
};

struct Options
{
    Mode mode = Mode::kick;
    Notes notes;
    double bpm = 120.0;
};

constexpr int ticksPerQuarter = 960;
constexpr int channel = 10; // General MIDI's drum channel
constexpr double minBpm = 40.0, maxBpm = 400.0;

// The velocity of a hit peakDb loud when the loudest hit of the file is
// loudestDb: 127 for the loudest, then down the General MIDI / DLS curve
// (40 dB over the range: a player following it sounds each hit as much
// quieter as it was), at least 1.
int velocityFor(float peakDb, float loudestDb);

// The note of a hit in this mode: Kick and Snare give every hit their
// drum's note, Drums splits them.
int noteFor(const Hit& hit, const Options& options);

// One track: its name, the tempo, 4/4, and a note per hit (30 ms long).
// Onsets are rounded to the nearest tick, well within a millisecond at
// 960 ticks per quarter from 40 to 400 bpm.
juce::MidiFile makeFile(const std::vector<Hit>& hits, double sampleRate, const Options& options,
                        const juce::String& trackName);

// Writes `midi` (type 0) through a temporary sibling that replaces `file`
// only when complete; makes the folder. Returns the reason for a failure.
juce::String write(const juce::File& file, const juce::MidiFile& midi);

// "--midi-notes K,S,H" and "--bpm X"; return an error message, empty on success.
juce::String parseNotes(const juce::String& text, Notes& out);
juce::String parseBpm(const juce::String& text, double& out);
} // namespace HitMidi
