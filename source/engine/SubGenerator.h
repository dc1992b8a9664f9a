#pragma once

#include "Biquad.h"
#include "MonoBiquad.h"
#include "PitchCurve.h"
#include "SampleCounter.h"
#include "SineVoice.h"
#include "TwinLowPass.h"
#include "ZeroCrossPitch.h"

#include <cstdint>
#include <vector>

// A sine under each kick. Listens to the trimmed, undelayed mono input,
// detects a hit one lookahead (12 ms) before the delayed signal plays it,
// measures the phase of its fundamental over that lookahead and starts a
// voice at that phase when the hit arrives; the voice then follows the
// kick's pitch (measured curve or live detector) and low-band level, scaled
// by the sub amount. Output high-passed at 25 Hz.
class SubGenerator
{
public:
    // Designs the filters, sizes the rings (allocates) and resets.
    void prepare(double sampleRate);

    // Clears every audio state; the pitch curve points stay.
    void reset();

    // level = subAmount limited to 0..1.
    void redesign(float subAmount);

    // One mono input sample ((L + R) / 2 of the trimmed input); returns the
    // sub sample to add to both channels at the drive.
    float process(float x)
    {
        float y;
        process(&x, &y, 1);
        return y;
    }

    // A run of samples: the same output as per-sample calls, bit for bit.
    // `in` and `out` may be the same buffer.
    void process(const float* in, float* out, int n);

    // The processor installs the Kick pitch curve here. Points beyond
    // `count` and non-finite points are not installed (count stops before
    // the first bad point).
    void setPitchPoints(const float* timesMs, const float* freqsHz, int count);
    const PitchCurve& pitchCurve() const { return curve; }

    // Read-outs for tests and displays.
    int getLookahead() const { return lookahead; }
    bool isRunning() const { return running; }
    float getLevel() const { return level; }
    float getCurrentHz() const { return currentHz; }
    int getActiveVoice() const { return activeVoice; }
    const SineVoice& voice(int i) const { return voices[i & 1]; }
    const ZeroCrossPitch& detector() const { return pitch; }
    std::uint64_t getTriggerCount() const { return triggers; }
    std::uint64_t getSyncCount() const { return syncs; }
    int getSamplesSinceTrigger() const { return samplesSinceTrigger; }
    int getSamplesSinceSync() const { return samplesSinceSync; }

    // A +0 input gives +0 out and, but for the elapsed-sample counts and the
    // ring position, leaves every state as it is, now and for every further
    // +0 input while the settings and the pitch curve hold. Not const: it
    // tries one step of the voices in place and puts them back.
    bool isAtRest();
    // n samples of +0 input at rest: what per-sample processing would move.
    void skipSilence(int n);
    // Clears decayed filter states and envelopes (see the .cpp); part of the
    // normal processing, at the frame's control-block boundaries.
    void flushTiny();
    // Counts pitch curve installs, so a frame resting on the generator sees
    // the curve change.
    std::uint64_t curveVersion() const { return curveInstalls; }

    // Starts from a long-running state (tests and tools).
    void setElapsed(int sinceTrigger, int sinceSync, int sinceCrossing);

    // Counters stop here: they only need to exceed their thresholds, and
    // must never wrap however long the stream runs.
    static constexpr int counterLimit = sampleCounterLimit;

private:
    // The passes below run over up to this many samples at a time.
    static constexpr int runLength = 64;

    void processRun(const float* in, float* out, int n);
    // The onset trigger over a run, its state in locals (see the .cpp).
    struct TriggerRun;
    // The voices' phases and amplitudes over a run (+0 where a voice is
    // silent); the sines follow in pairs of samples.
    struct VoiceRun
    {
        alignas(16) double phases[2][runLength];
        alignas(16) float amps[2][runLength];
        bool sounding[2] = { false, false };
    };
    void runVoices(int start, int end, const float* live, const float* delayedPeak, VoiceRun& run);
    void renderVoices(VoiceRun& run, float* out, int n);
    void sync(int oldestSlot);
    float curveFrequency(double ms) const;

    double sampleRate = 48000.0;
    int lookahead = 576;
    int ringLength = 576 + runLength + 1;
    int writeIndex = 0;

    TwinLowPass lowPasses;   // lane 0 ours, lane 1 the detector's
    BiquadCoeffs lowPass[2]; // lane 0's sections, for the phase compensation
    MonoBiquad outputHighPass;
    // Rings of the low band and its peak envelope, a run longer than the
    // lookahead: a sync finds its window intact after its run is written.
    std::vector<float> lowBand, lowPeak, window;
    float lowPeakEnv = 0.0f;
    float lowPeakDecay = 0.0f;

    float fastEnv = 0.0f, slowEnv = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    bool armed = true;
    int samplesSinceTrigger = counterLimit;
    int countdown = -1;
    int minSpacing = 1920;
    int syncLead = 24;

    ZeroCrossPitch pitch;
    SineVoice voices[2];
    int activeVoice = 0;

    bool running = false;
    float level = 0.0f;
    float currentHz = 0.0f;
    int samplesSinceSync = counterLimit;

    PitchCurve curve;

    std::uint64_t curveInstalls = 0;
    std::uint64_t triggers = 0;
    std::uint64_t syncs = 0;
};
