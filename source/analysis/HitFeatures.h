#pragma once
#include "AnalysisFft.h"

#include <cstdint>

// A captured hit as the detector hands it over: the pre-roll, then the hit.
// Sample k lies at index (start + k) & mask of left/right: a view into the
// detector's history ring, or (the defaults) a plain array.
struct HitCapture
{
    const float* left = nullptr;
    const float* right = nullptr;
    int length = 0;      // samples in the capture
    int onsetOffset = 0; // index of the onset; samples before it are not analysed
    int64_t start = 0;
    int64_t mask = -1;
};

struct CommonFeatures
{
    float share30to90 = 0.0f;
    float share90to400 = 0.0f;
    float share400to2500 = 0.0f;
    float share2500to8000 = 0.0f;
    float share8kTo16k = 0.0f;
    float crest = 0.0f;
};

struct KickFeatures
{
    static constexpr int numPitchTimes = 6;
    static constexpr float pitchTimesMs[numPitchTimes] { 10.0f, 20.0f, 30.0f, 50.0f, 80.0f, 120.0f };

    bool pitched = false;
    float pitchHz = 0.0f;
    float startPitchHz = 0.0f;
    float glideTimeMs = 0.0f;
    float pitchAt[numPitchTimes] {};
    float decayMs = 0.0f;
    float crest = 0.0f;
    float share30to60 = 0.0f;
    float share60to120 = 0.0f;
    float share200to400 = 0.0f;
    float share2kTo5k = 0.0f;
    int32_t polarity = 1;
};

struct SnareFeatures
{
    float bodyHz = 0.0f;
    float ringHz = 0.0f;
    float ringProminenceDb = 0.0f;
    float share150to250 = 0.0f;
    float share3kTo6k = 0.0f;
    float share5kTo12k = 0.0f;
    float decayMs = 0.0f;
    float crest = 0.0f;
};

// Time in ms for the 5 ms window levels of x to fall dropDb below their
// maximum, limited to 20..1500; 0 when x is shorter than three windows.
float decayTime(const float* x, int n, float dropDb, double sampleRate) noexcept;

// Attack peak (first 5 ms) against the RMS of 20..120 ms, in dB; 0 for short x.
float crestDb(const float* x, int n, double sampleRate) noexcept;

// Zero-crossing pitch track of x low-passed at cutoffHz. Fills fft.hit.filtered
// with the low-passed signal (first n samples) and fft.hit.points with up to
// maxPoints periods between minHz and maxHz; returns the number of points.
int trackPitch(AnalysisFft& fft, const float* x, int n, int maxPoints, double minHz, double maxHz, double cutoffHz,
               double sampleRate) noexcept;

// Writes the analysed part of the hit (onset onwards, mono) into fft.hit.mono and
// returns its length, bounded by the buffer so that every rate is safe.
int formMonoHit(AnalysisFft& fft, const HitCapture& capture) noexcept;

// The measurements in bounded pieces. Each step does at most a fixed amount
// of work (a few FFT passes, a few thousand samples of a loop), whatever the
// rate; the whole functions (decayTime, crestDb, trackPitch and the feature
// sets below) run the same pieces to the end, so both give the same bits.

// trackPitch in pieces: the low-pass over chunks, then the crossing scan.
class PitchTracker
{
public:
    void begin(const float* x, int n, int maxPoints, double minHz, double maxHz, double cutoffHz,
               double sampleRate) noexcept;
    bool step(AnalysisFft& fft) noexcept; // true when done
    int points() const noexcept { return count; }

private:
    enum class Phase
    {
        filtering,
        scanning,
        done
    };
    Phase phase = Phase::done;
    const float* input = nullptr;
    int length = 0, maxPoints = 0, position = 0, count = 0;
    bool armed = false;
    double minHz = 0.0, maxHz = 0.0, sampleRate = 48000.0;
    double b0[2] {}, b1[2] {}, a1[2] {}, a2[2] {};
    double s1a = 0.0, s2a = 0.0, s1b = 0.0, s2b = 0.0;
    float peak = 0.0f, threshold = 0.0f, cyclePeak = 0.0f;
    double prevPos = -1.0;
};

// decayTime in pieces: the window levels over chunks, then the search.
class DecayMeter
{
public:
    static constexpr int maxWindows = 512;
    void begin(const float* x, int n, float dropDb, double sampleRate) noexcept;
    bool step() noexcept; // true when done
    float result() const noexcept { return value; }

private:
    const float* input = nullptr;
    int win = 1, windows = 0, done = 0;
    double drop = 0.0;
    float value = 0.0f;
    double level[maxWindows] {};
};

// crestDb in pieces: the attack peak, then the mean square over chunks.
class CrestMeter
{
public:
    void begin(const float* x, int n, double sampleRate) noexcept;
    bool step() noexcept; // true when done
    float result() const noexcept { return value; }

private:
    const float* input = nullptr;
    int length = 0, from = 0, to = 0, position = 0;
    double sampleRate = 48000.0, sum = 0.0;
    float peak = 0.0f, value = 0.0f;
    bool started = false, finished = true;
};

// Every measurement of one hit, in bounded steps. The capture is read only
// by the first steps (those forming the mono hit); everything after works on
// the AnalysisFft buffers, which a measurement owns until it is done.
class HitMeasurement
{
public:
    enum Sets : int
    {
        commonSet = 1,
        kickSet = 2,
        snareSet = 4
    };

    // Starts measuring; the earlier results are reset to empty.
    void begin(const HitCapture& capture, int sets, double sampleRate) noexcept;
    // One bounded piece of work; true when every result is ready (at once
    // when idle).
    bool step(AnalysisFft& fft) noexcept;
    void runToEnd(AnalysisFft& fft) noexcept;
    void reset() noexcept;
    bool busy() const noexcept { return stage != Stage::idle; }

    CommonFeatures common;
    KickFeatures kick;
    SnareFeatures snare;

private:
    enum class Stage
    {
        idle,
        mono,
        commonSpectrum,
        commonCrest,
        kickFilter,
        kickDecay,
        kickCrest,
        kickSpectrum,
        snareBodySpectrum,
        snareRingSpectrum,
        snareRing,
        snareDecay,
        snareCrest
    };
    // The steps of the mono hit and of each feature set's stages.
    void monoStep(AnalysisFft& fft) noexcept;
    void commonStep(AnalysisFft& fft) noexcept;
    void kickStep(AnalysisFft& fft) noexcept;
    void snareStep(AnalysisFft& fft) noexcept;
    void startKick(AnalysisFft& fft) noexcept;
    void kickPitch(AnalysisFft& fft, int numPoints) noexcept;
    void startKickSpectrum(AnalysisFft& fft) noexcept;
    void startSnare(AnalysisFft& fft) noexcept;
    void startSnareDecay(AnalysisFft& fft) noexcept;
    bool ringSearchStep(AnalysisFft& fft) noexcept;

    Stage stage = Stage::idle;
    HitCapture capture;
    int sets = 0;
    double sampleRate = 48000.0;
    int length = 0, position = 0;
    PitchTracker pitch;
    DecayMeter decay;
    CrestMeter crest;
    float ringBest = 0.0f;
    int ringBestBin = 0;
};

CommonFeatures commonFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept;
KickFeatures kickFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept;
SnareFeatures snareFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept;
