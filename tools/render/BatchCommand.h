#pragma once
#include "HitMidi.h"
#include "Loudness.h"
#include "RenderCommand.h"

#include <string>
#include <vector>

// zuk-render batch: every audio file under a folder through the processor,
// into a mirrored folder, each in its own format, with loudness figures.
//
//   zuk-render batch IN_DIR OUT_DIR [id=value ...] [--preset NAME]
//                    [--jobs N] [--report FILE.json] [--plots DIR]
//                    [--midi DIR [--midi-notes K,S,H] [--bpm X]]
//
// Returns 0 when every file succeeded, 1 when any failed or there was
// nothing to do, 2 when the command was refused before any work.
int runBatchCommand(const juce::StringArray& args);

namespace Batch
{
// How every file is rendered: a state to restore first (a preset), then
// the settings.
struct Recipe
{
    std::vector<Render::Setting> settings;
    juce::MemoryBlock state; // empty: none
    int blockSize = 512;
    juce::String description; // "preset Tight Kick, k2=0.7": heads the pictures
    HitMidi::Options midi;    // its mode is the one the files render in
};

// (L + R) / 2, as a mono file's output is folded back.
void foldToMono(const float* left, const float* right, float* mono, int n);

// Runs the processor over `input` as the recipe says and returns the
// output with the input's channel count: a mono file goes in mono, as a
// host's mono track would, and its (identical) two output channels are
// folded back to one.
juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, double sampleRate, const Recipe& recipe);

struct FileResult
{
    juce::String file; // relative to IN_DIR, with '/'
    bool ok = false;
    juce::String error;  // one line, for a failed file
    juce::String format; // e.g. "FLAC 24-bit", once read
    double sampleRate = 0.0;
    int channels = 0;
    double seconds = 0.0;
    bool hasInput = false, hasOutput = false; // which figures were measured
    Loudness::Figures input, output;
    int hits = -1; // notes in its MIDI file; -1 without --midi
};

// The report in each of its forms: an aligned table for the terminal (with a
// note column saying why a figure is missing), one JSON array of per-file
// objects, and CSV with one row per file.
std::string table(const std::vector<FileResult>& results);
std::string json(const std::vector<FileResult>& results);
std::string csv(const std::vector<FileResult>& results);
} // namespace Batch
