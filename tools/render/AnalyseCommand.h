#pragma once
#include "AnalysisSummary.h"
#include "Mode.h"

#include <juce_audio_basics/juce_audio_basics.h>

// `analyse PATH... [--mode kick|snare|drums] [--json|--csv]`: one analysis
// run per file, exactly as the plug-in makes it, over files and folders
// (recursively). Text is a table, plus the full report for a single file;
// --json gives one object for a single file and one array otherwise; --csv
// one row per file. Kicks get their key. args are the words after "analyse".
// Returns 0 when every file was analysed, 1 when any could not be read (each
// reported with its reason), 2 for a bad argument.
int runAnalyseCommand(const juce::StringArray& args);

namespace Analyse
{
// One analysis run over the audio: the raw pairs as the engine feeds them
// (a mono file duplicated, only the first two channels of a wider one).
AnalysisSummary summarise(const juce::AudioBuffer<float>& audio, double sampleRate, Mode mode);

struct Note
{
    juce::String name;  // "F1", "C#2"; empty for no pitch
    double cents = 0.0; // -50..+50 from that note
};

// The nearest equal-tempered note, A4 = 440 Hz, sharps spelled "C#".
Note nearestNote(double hz);

// Where the kick's key is measured: from 5 ms before the loudest sample of
// the mono sum (the loudest hit's attack), found as the audio streams past.
struct KeyWindow
{
    void add(const float* const* channels, int numChannels, int n);
    juce::int64 start(double sampleRate) const;
    int length(double sampleRate) const; // samples from start, at most one analysed hit's
    // The mono sum of sample i of the first two channels.
    static float monoAt(const float* const* channels, int numChannels, int i);

    juce::int64 received = 0, loudest = 0;
    float loudestMagnitude = 0.0f;
};

// The kick's key and what it was measured from (see the definition).
struct KickKey
{
    double hz = 0.0;            // the key's pitch; 0 when the analysis found no pitch
    double fundamentalHz = 0.0; // the body's lowest strong partial; 0 for a body too short
    double tailDriftCents = 0.0; // how far the last third of the ringing lies below the middle third
    // Where the tracked glide starts and ends, when it spans more than a
    // semitone; 0 otherwise.
    double glideStartHz = 0.0, glideEndHz = 0.0;
};

// The kick's key, measured on the mono samples of the key window. 0 Hz
// when the analysis found no pitch.
KickKey kickKey(const float* mono, int n, double sampleRate, const AnalysisSummary& summary);
// The same for audio in memory.
KickKey kickKey(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary);
// Only the key's pitch.
double kickKeyPitch(const float* mono, int n, double sampleRate, const AnalysisSummary& summary);
double kickKeyPitch(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary);
} // namespace Analyse
