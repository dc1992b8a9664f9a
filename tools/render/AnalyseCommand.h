#pragma once
#include "AnalysisSummary.h"
#include "KickKey.h"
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

// The kick's key (see KickKey.h) of audio in memory, from its key window.
KickKey kickKey(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary);
// Only the key's pitch.
double kickKeyPitch(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary);
} // namespace Analyse
