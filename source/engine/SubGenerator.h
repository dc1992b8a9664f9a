#pragma once

#include "Biquad.h"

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

// One sine oscillator with 2 ms glides of frequency and amplitude.
class SineVoice
{
public:
    void prepare(double sampleRate);
    void reset();
    float process();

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
    float process(float x);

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
    void sync(int readIndex);
    void voiceControl(int readIndex);
    float curveFrequency(double ms) const;

    double sampleRate = 48000.0;
    int lookahead = 576;
    int ringLength = 577;
    int writeIndex = 0;

    StereoBiquad lp1, lp2, outputHighPass;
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
