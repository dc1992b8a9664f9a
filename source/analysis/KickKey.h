#pragma once
#include "AnalysisSummary.h"

#include <string>

// The key of a kick: the note a producer tunes to, read from the samples of
// its loudest hit (from 5 ms before its loudest sample on).
struct KickKey
{
    double hz = 0.0;             // the key's pitch; 0 when the analysis found no pitch
    double fundamentalHz = 0.0;  // the body's lowest strong partial; 0 for a body too short
    double tailDriftCents = 0.0; // how far the last third of the ringing lies below the middle third
    // Where the tracked glide starts and ends, when it spans more than a
    // semitone; 0 otherwise.
    double glideStartHz = 0.0, glideEndHz = 0.0;
};

// The kick's key, measured on the mono samples of the key window, guided by
// the run's summary. 0 Hz when the analysis found no pitch.
KickKey kickKey(const float* mono, int n, double sampleRate, const AnalysisSummary& summary);

struct NoteName
{
    std::string name;   // "F1", "C#2"; empty for no pitch
    double cents = 0.0; // -50..+50 from that note
};

// The nearest equal-tempered note, A4 = 440 Hz, sharps spelled "C#".
NoteName nearestNote(double hz);

// A key as a producer reads it: "G#1 +3 cents, 52.0 Hz"; empty for no pitch.
std::string describeKey(double hz);
