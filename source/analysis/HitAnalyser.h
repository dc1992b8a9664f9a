#pragma once
#include "AnalysisFft.h"
#include "AnalysisSummary.h"
#include "FeatureRing.h"
#include "HitDetector.h"
#include "HitFeatures.h"

#include <cstdint>

// Learns the drum material of one mode from the raw input: level statistics
// over 10 ms blocks, hit detection, and per-hit features whose medians make
// up the run's AnalysisSummary. Audio thread only; allocates only in its
// constructor and in prepare.
class HitAnalyser
{
public:
    enum Mode : int32_t { kickMode = 0, snareMode = 1, drumsMode = 2 };

    // Per-hit feature rings, in the order of the table they are kept in.
    enum Ring : int
    {
        kickPitch, kickStartPitch, kickGlideTime, kickDecay, kickCrest,
        kickShare30to60, kickShare60to120, kickShare200to400, kickShare2kTo5k, kickPolarity,
        kickPitchAt10, kickPitchAt20, kickPitchAt30, kickPitchAt50, kickPitchAt80, kickPitchAt120,
        snareBody, snareRing, snareRingProminence, snareShare150to250, snareShare3kTo6k,
        snareShare5kTo12k, snareDecay, snareCrest,
        share30to90, share90to400, share400to2500, share2500to8000, share8kTo16k, crest,
        numRings
    };

    static constexpr float runLimitSeconds = 120.0f;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    HitAnalyser();

    // Sizes everything for the rate (limited to 8 kHz..384 kHz) and leaves the
    // analyser idle: a run in progress ends without analysing its pending hit.
    void prepare(double sampleRate);

    // Begins a run from empty statistics; mode is limited to 0..2.
    void start(int mode) noexcept;

    // One raw input pair; does nothing unless a run is active. Non-finite
    // samples count as silence and magnitudes are limited to 1e6.
    void processSample(float left, float right) noexcept;

    // Ends the run; a pending hit is analysed if at least 30 ms were gathered.
    void finish() noexcept;

    bool isAnalysing() const noexcept { return analysing; }
    float activeSeconds() const noexcept;
    float progress() const noexcept;   // 0..1: 10 s of sound or 5 hits
    AnalysisSummary makeSummary() const noexcept;

    int getMode() const noexcept { return mode; }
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

private:
    void resetRun() noexcept;
    void analyseCapture() noexcept;

    double sampleRate = 48000.0;
    int32_t mode = kickMode;
    int32_t blockLength = 480;
    int32_t blockSamples = 0;
    int32_t hitCount = 0;
    int32_t pitchedHitCount = 0;
    int32_t ringHitCount = 0;
    bool analysing = false;
    int64_t activeBlocks = 0;
    double blockPower = 0, blockCross = 0, blockLeft = 0, blockRight = 0, blockMid = 0, blockSide = 0;
    double powerTotal = 0, leftTotal = 0, rightTotal = 0, crossTotal = 0, midTotal = 0, sideTotal = 0;
    float blockPeak = 0.0f;
    float overallPeak = 0.0f;
    HitDetector detector;
    AnalysisFft fft;
    KickFeatures kick;
    SnareFeatures snare;
    CommonFeatures common;
    FeatureRing rings[numRings];
};
