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

// The kick's settled fundamental, for its key: the analysis' pitch,
// refined on the audio itself (see the definition). 0 when the analysis
// found no pitch.
double kickKeyPitch(const juce::AudioBuffer<float>& audio, double sampleRate, const AnalysisSummary& summary);
} // namespace Analyse
