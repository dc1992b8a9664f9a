#pragma once

#include "Biquad.h"

#include <cmath>
#include <cstdint>
#include <vector>

// The kick's pitch envelope: up to six (time after the hit in ms, frequency
// in Hz) points, written by the processor from the Kick analysis; plus the
// last confident live pitch, which belongs to the generator.
struct PitchCurve
{
    static constexpr int maxPoints = 6;

    float detectedHz = 0.0f;
    float timesMs[maxPoints] = {};
    float freqsHz[maxPoints] = {};
    int count = 0;
};

// The generator's 120 Hz input low-pass and the detector's 150 Hz one: two
// cascades of two sections over the same input, run as the two lanes of one
// vector. Each lane gives the bits its own StereoBiquad cascade would (the
// same operations in the same order, rounded to float between sections).
class TwinLowPass
{
public:
    void setCoeffs(int lane, const BiquadCoeffs& first, const BiquadCoeffs& second);
    void clear();
    void process(const float* in, float* lane0, float* lane1, int n);

private:
    // [section][lane]
    alignas(16) double b0[2][2] = {}, b1[2][2] = {}, b2[2][2] = {}, a1[2][2] = {}, a2[2][2] = {};
    alignas(16) double z1[2][2] = {}, z2[2][2] = {};
};

// The generator's output high-pass: StereoBiquad's arithmetic on one
// channel, with its state in view so silence into a resting filter can be
// skipped.
struct MonoBiquad
{
    BiquadCoeffs coeffs;
    double z1 = 0.0, z2 = 0.0;

    float process(float in)
    {
        const double x = in;
        const double y = coeffs.b0 * x + z1;
        z1 = coeffs.b1 * x - coeffs.a1 * y + z2;
        z2 = coeffs.b2 * x - coeffs.a2 * y;
        return static_cast<float>(y);
    }

    // A +0 input gives +0 and leaves the state as it is, bit for bit (then
    // every further +0 input does too).
    bool isAtRest() const;
};

// One sine oscillator with 2 ms glides of frequency and amplitude.
class SineVoice
{
public:
    void prepare(double sampleRate);
    void reset();
    float process();

    // One sample of the glides and the phase, without the sine; false when
    // the voice is silent (its phase then stands still).
    bool advance()
    {
        const float step = 1.0f - glide;
        freq += (freqTarget - freq) * step;
        amp += (ampTarget - amp) * step;
        if (amp < 1e-7f && ampTarget < 1e-7f)
        {
            amp = 0.0f;
            return false;
        }
        phase += radiansPerHz * freq;
        if (phase > twoPi)
            phase -= twoPi * std::floor(phase / twoPi);
        return true;
    }

    // Silent with its frequency settled: while the targets hold, advance()
    // changes nothing and the voice adds +0.
    bool isIdle() const
    {
        return amp == 0.0f && ampTarget < 1e-7f && freq + (freqTarget - freq) * (1.0f - glide) == freq;
    }

    static constexpr double twoPi = 6.283185307179586476925;

    double phase = 0.0; // radians
    float freq = 40.0f;
    float freqTarget = 40.0f;
    float amp = 0.0f;
    float ampTarget = 0.0f;

private:
    float glide = 0.0f;
    double radiansPerHz = 0.0; // 2 pi / sampleRate
};

// Live pitch from the spacing of upward zero crossings of the low-passed
// input (150 Hz), accepted between 28 and 130 Hz.
class ZeroCrossPitch
{
public:
    void prepare(double sampleRate);
    void reset();
    void push(float x);

    // Runs the detector over samples already through its low-pass (the
    // generator filters for it). livePitch[i] is the pitch when the detector
    // is confident and stable after sample i, else 0. Returns the last i
    // with a pitch, or -1.
    int track(const float* filtered, float* livePitch, int n);

    bool isConfident() const;
    bool isStable() const;
    float getPitchHz() const { return pitchHz; }
    int getSinceCrossing() const { return sinceCrossing; }

    // Starts from a long-running state (tests and tools; hours of audio
    // would otherwise have to be rendered).
    void setSinceCrossing(int samples) { sinceCrossing = samples; }

private:
    StereoBiquad lp1, lp2;
    double sampleRate = 48000.0;
    float decay = 0.0f;
    int confidentSpan = 0; // trunc(0.06 x rate)
    float prev = 0.0f;
    float peakEnv = 0.0f;
    float cycleMax = 0.0f;
    bool armed = false;
    double lastCrossing = -1.0;
    std::int64_t sampleCount = 0;
    int sinceCrossing = 0;
    float pitchHz = 0.0f;
    float pitchAmp = 0.0f;
    float recent[3] = { 0.0f, 0.0f, 0.0f };
};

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

    // Redesign: level = subAmount limited to 0..1.
    void setLevel(float subAmount);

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

    // Starts from a long-running state (tests and tools).
    void setElapsed(int sinceTrigger, int sinceSync, int sinceCrossing);

    // Counters stop here: they only need to exceed their thresholds, and
    // must never wrap however long the stream runs.
    static constexpr int counterLimit = 1000000000;

private:
    // The passes below run over up to this many samples at a time.
    static constexpr int runLength = 64;

    void processRun(const float* in, float* out, int n);
    int trigger(const float* x, int* syncAt, int n);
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

    TwinLowPass lowPasses; // lane 0 ours, lane 1 the detector's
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

    std::uint64_t triggers = 0;
    std::uint64_t syncs = 0;
};
