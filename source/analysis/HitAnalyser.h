#pragma once
#include "AnalysisFft.h"
#include "AnalysisSummary.h"
#include "FeatureRing.h"
#include "HitDetector.h"
#include "HitFeatures.h"
#include "Mode.h"

#include <cstdint>

// Learns the drum material of one mode from the raw input: level statistics
// over 10 ms blocks, hit detection, and per-hit features whose medians make
// up the run's AnalysisSummary. Audio thread only; allocates only in its
// constructor and in prepare.
//
// A hit's measurement (up to three 8192-point transforms, the pitch track)
// would overrun a small block's deadline if it ran in one sample. It is
// spread instead: one bounded step every stepInterval samples after the
// capture, so the schedule follows audio time, whatever the host's block
// size, and is done in under 20 ms of audio at every rate, well before the
// next capture (hits trigger at least 40 ms apart). A hit counts, and its
// values reach the rings, when its last step is done; the rings and counts
// therefore end up exactly as if each hit had been measured at once.
class HitAnalyser
{
public:
    // Per-hit feature rings, in the order of the table they are kept in.
    enum Ring : int
    {
        kickPitch,
        kickStartPitch,
        kickGlideTime,
        kickDecay,
        kickCrest,
        kickShare30to60,
        kickShare60to120,
        kickShare200to400,
        kickShare2kTo5k,
        kickPolarity,
        kickPitchAt10,
        kickPitchAt20,
        kickPitchAt30,
        kickPitchAt50,
        kickPitchAt80,
        kickPitchAt120,
        snareBody,
        snareRing,
        snareRingProminence,
        snareShare150to250,
        snareShare3kTo6k,
        snareShare5kTo12k,
        snareDecay,
        snareCrest,
        share30to90,
        share90to400,
        share400to2500,
        share2500to8000,
        share8kTo16k,
        crest,
        numRings
    };

    static constexpr float runLimitSeconds = 120.0f;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    HitAnalyser();

    // Sizes everything for the rate (limited to 8 kHz..384 kHz) and leaves the
    // analyser idle: a run in progress ends without analysing its pending hit.
    void prepare(double sampleRate);

    // Reads the measurement's work areas, which a run first uses at its
    // first hit, long after prepare (see AlignedBuffer::touch).
    void touchWorkAreas() const noexcept { fft.touch(); }

    // Begins a run from empty statistics; a mode outside the three counts as
    // the nearest of them.
    void start(Mode mode) noexcept;

    // One raw input pair; does nothing unless a run is active. Non-finite
    // samples count as silence and magnitudes are limited to 1e6.
    void processSample(float left, float right) noexcept;

    // processSample for each pair in turn.
    void processRun(const float* left, const float* right, int count) noexcept;

    // processRun for pairs the caller knows are all +0.
    void processSilence(const float* left, const float* right, int count) noexcept
    {
        if (analysing && !finishing && !measurement.busy() && detector.isResting())
            skipSilence(count);
        else
            processRun(left, right, count);
    }

    // Ends the run; a pending hit is analysed if at least 30 ms were gathered,
    // and every measurement still owed is completed at once. For callers
    // that may take the time: preparation, offline tools.
    void finish() noexcept;

    // Ends the run's input the same way, but the measurements still owed go
    // on in their steps over the following processSample calls (the input
    // itself is ignored). isAnalysing stays true until they are done; the
    // summary then equals the one finish would have left. For the audio
    // thread, where finish could take a whole block's deadline.
    void beginFinish() noexcept;

    // A run is active or still completing its measurements.
    bool isAnalysing() const noexcept { return analysing; }
    float activeSeconds() const noexcept;
    float progress() const noexcept; // 0..1: 10 s of sound or 5 hits
    AnalysisSummary makeSummary() const noexcept;
    // Moves whenever anything makeSummary reads changes: an unchanged count
    // means an unchanged summary.
    uint64_t summaryVersion() const noexcept { return version; }

    Mode getMode() const noexcept { return mode; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getHitCount() const noexcept { return hitCount; }
    int getPitchedHitCount() const noexcept { return pitchedHitCount; }
    int getRingHitCount() const noexcept { return ringHitCount; }
    int64_t getActiveBlocks() const noexcept { return activeBlocks; }
    const FeatureRing& getRing(Ring r) const noexcept { return rings[r]; }
    const HitDetector& getDetector() const noexcept { return detector; }
    const CommonFeatures& getLastCommon() const noexcept { return common; }
    const KickFeatures& getLastKick() const noexcept { return kick; }
    const SnareFeatures& getLastSnare() const noexcept { return snare; }

    // Samples between two measurement steps: three steps per millisecond.
    int getStepInterval() const noexcept { return stepInterval; }
    bool isMeasuring() const noexcept { return measurement.busy(); }

private:
    void feed(float left, float right) noexcept;
    // Ends a complete 10 ms block; true when it counted as active.
    bool closeBlock() noexcept;
    // n +0 pairs while nothing but the counts would move (the detector at
    // rest, no measurement owed): the block statistics and the detector
    // step over them at once.
    void skipSilence(int n) noexcept;
    // Adds n samples to the block statistics (the caller sees to the block's
    // end); hands back the samples cleaned, as the detector takes them.
    void addToBlock(const float* left, const float* right, float* cleanLeft, float* cleanRight, int n) noexcept;
    static constexpr int quietStretch = 64;
    void resetRun() noexcept;
    void beginMeasurement() noexcept;
    void advanceMeasurement() noexcept;
    void commitMeasurement() noexcept;

    double sampleRate = 48000.0;
    Mode mode = Mode::kick;
    int32_t blockLength = 480;
    int32_t blockSamples = 0;
    int32_t hitCount = 0;
    int32_t pitchedHitCount = 0;
    int32_t ringHitCount = 0;
    bool analysing = false;
    bool finishing = false; // input has ended; measurements still owed
    int32_t stepInterval = 16;
    int32_t stepCountdown = 0;
    int64_t activeBlocks = 0;
    uint64_t version = 0;
    double blockPower = 0, blockCross = 0, blockLeft = 0, blockRight = 0, blockMid = 0, blockSide = 0;
    double powerTotal = 0, leftTotal = 0, rightTotal = 0, crossTotal = 0, midTotal = 0, sideTotal = 0;
    float blockPeak = 0.0f;
    float overallPeak = 0.0f;
    HitDetector detector;
    AnalysisFft fft;
    HitMeasurement measurement;
    KickFeatures kick;
    SnareFeatures snare;
    CommonFeatures common;
    FeatureRing rings[numRings];
};
