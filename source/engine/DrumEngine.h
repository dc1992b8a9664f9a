#pragma once

#include "ClipStage.h"
#include "Compressor.h"
#include "DriveStage.h"
#include "EngineSettings.h"
#include "HitAnalyser.h"
#include "LevelMatch.h"
#include "SubGenerator.h"
#include "ToneFilterBank.h"
#include "TransientShaper.h"
#include "TruePeakLimiter.h"
#include "UserEq.h"
#include "WidthStage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The whole audio path: trim, analyser feed, dry and lookahead delays, tone
// filters, transient shaper, compressors, drive, width, dry/wet mix, user EQ,
// clip stage and limiter, run in place on two channels. Settings reach the
// audio at 32-sample control blocks counted along the stream, so the output
// does not depend on the host's block size.
class DrumEngine
{
public:
    DrumEngine();

    // Sizes and resets everything and adopts the target settings without
    // glides. Never called while process() runs.
    void prepare(double sampleRate);

    // The processor writes a complete record before every block. The first
    // block after prepare is processed with the record it finds, whole;
    // later changes glide.
    void setTarget(const EngineSettings& settings);
    const EngineSettings& getTarget() const { return target; }

    // The smoothed copy every stage is designed from.
    const EngineSettings& getCurrent() const { return current; }

    // In place. An unprepared engine leaves the buffers untouched.
    void process(float* left, float* right, int numSamples);

    // Lookahead + drive + clipper + limiter: P + e + 70 samples.
    int latencySamples() const { return lookahead + limiterWindow + 70; }
    int lookaheadSamples() const { return lookahead; }
    int limiterWindowSamples() const { return limiterWindow; }
    double getSampleRate() const { return sampleRate; }

    // Sleep: once the input is exact silence (+0; a -0 runs the chain) and
    // every stage rests (zero in gives +0 out and changes no state), the
    // chain is skipped and only what moves per sample is kept up: control
    // updates, the analyser, the sub generator's counters. The output is
    // the same bits as running the chain. On by default; off for
    // comparisons.
    void setSleepEnabled(bool enabled);
    bool isSleeping() const { return sleeping; }

    // Monitoring at the end of the chain: the processed signal, Compare or
    // Delta (see LevelMatch), and whether its meters run.
    void setMonitor(Monitor m) { monitorStage.setMonitor(m); }
    void setMetering(bool on) { monitorStage.setMetering(on); }
    const LevelMatch& levelMatch() const { return monitorStage; }

    // The longest the output can stay non-zero after the input falls silent,
    // at the prepared rate: the latency plus the longest rings the stage
    // designs allow (see the .cpp).
    double tailSeconds() const;

    // What hosts are told: the time from the input falling silent until the
    // longest ring any settings allow has fallen 120 dB below its level,
    // plus the latency, at the prepared rate (see the .cpp).
    double ringTailSeconds() const { return ringTail; }

    // Largest trimmed input magnitude of the last block, in dB (-120 for an
    // empty or silent block).
    float inputPeakDb() const { return peakDb; }

    // The processor installs the Kick pitch curve here (setPitchPoints).
    SubGenerator& subGenerator() { return sub; }
    const SubGenerator& subGenerator() const { return sub; }

    HitAnalyser& analyser() { return hitAnalyser; }
    const HitAnalyser& analyser() const { return hitAnalyser; }

    // Read-outs for diagnostics and tests.
    bool compressor1Active() const { return comp1Active; }
    bool compressor2Active() const { return comp2Active; }
    const Compressor& compressor1() const { return comp1; }
    const Compressor& compressor2() const { return comp2; }
    const WidthStage& widthStage() const { return width; }
    const UserEq& userEq() const { return eq; }
    const DriveStage& driveStage() const { return drive; }
    const ClipStage& clipStage() const { return clip; }
    const TruePeakLimiter& truePeakLimiter() const { return limiter; }
    std::uint64_t redesignCount() const { return redesigns; }
    float currentMix() const { return mixCurrent; }
    float currentTrimGain() const { return trimGain; }

private:
    // A fixed delay of `length` samples (ring of length + 1).
    struct DelayLine
    {
        std::vector<float> ring;
        int index = 0;

        void prepare(int length)
        {
            ring.assign(static_cast<std::size_t>(length) + 1, 0.0f);
            index = 0;
        }

        float process(float x)
        {
            ring[static_cast<std::size_t>(index)] = x;
            if (++index == static_cast<int>(ring.size()))
                index = 0;
            return ring[static_cast<std::size_t>(index)];
        }

        // process() over a run in place, by block copies: while the run is
        // shorter than the ring, every output was written before the run.
        void processRun(float* io, int n);
    };

    void resetForRate(double newSampleRate);
    void adoptTarget();
    void controlUpdate();
    bool takeSteppedSettings(const EngineSettings& w); // the settings that step rather than glide
    void updateCompressorActivity(const EngineSettings& w);
    void redesign();
    void processChunk(float* left, float* right, int count);
    // Silence into a resting chain: what per-sample processing would move.
    void sleepChunk(const float* left, const float* right, int count);
    // sleepChunk over a whole silent block, while nothing is to be updated.
    void sleepBlock(const float* left, const float* right, int numSamples);
    // Clears decayed recursive states, at control-block boundaries so the
    // output does not depend on the host's blocks.
    void settleTinyStates();
    bool stagesAtRest();
    bool restStillHolds() const;

    EngineSettings target;
    EngineSettings current;
    bool needsRedesign = true;
    bool adoptPending = false;   // the next block takes the target whole
    bool controlSettled = false; // the last control update changed nothing
    EngineSettings adoptedAtPrepare;
    float mixAdoptedAtPrepare = 1.0f;
    bool comp1Active = false;
    bool comp2Active = false;
    int controlCounter = 0;

    float trimGain = 1.0f, trimGainTarget = 1.0f, trimGainStep = 0.0f;
    float clipGain = 1.0f, clipGainTarget = 1.0f, clipGainStep = 0.0f;

    double sampleRate = 48000.0;
    float sampleRateF = 48000.0f;
    float glideCoef = 0.0f;
    int lookahead = 576;
    int limiterWindow = 96;
    double ringTail = 0.0;

    DelayLine lookaheadDelay[2];
    DelayLine dryDelay[2];

    float mixCurrent = 1.0f;
    float mixTarget = 1.0f; // the target's mix limited to 0..1; held while it is not a number
    float mixCoef = 0.0f;

    float blockPeak = 0.0f;
    float peakDb = -120.0f;
    float peakDbOf = -1.0f, peakDbValue = -120.0f; // the last peak converted and its dB

    // Switches that hold for a whole chunk of a control block.
    bool driveEngaged = false;
    bool clipEngaged = false;

    ToneFilterBank tone;
    TransientShaper transient;
    Compressor comp1;
    Compressor comp2;
    WidthStage width;
    UserEq eq;

    SubGenerator sub;
    // Fixed latencies: drive 32 samples, clipper 32, limiter e + 6.
    DriveStage drive;
    ClipStage clip;
    TruePeakLimiter limiter;

    HitAnalyser hitAnalyser;
    LevelMatch monitorStage;

    std::uint64_t redesigns = 0;

    bool sleepEnabled = true;
    bool sleeping = false;
    int silentRun = 0; // consecutive +0 input samples, saturating
    // Control blocks before the stages are checked again after a check
    // found one still ringing: a tail takes seconds to die, and the check
    // costs a sample of several stages.
    int restCheckWait = 0;
    static constexpr int restCheckInterval = 8;
    // What the rest was proven for; any change wakes the chain.
    std::uint64_t restRedesigns = 0;
    std::uint64_t restCurveVersion = 0;
    bool restComp1Active = false, restComp2Active = false;
    bool restDriveEngaged = false, restClipEngaged = false;

    bool prepared = false; // the delay lines exist only after prepare
};
