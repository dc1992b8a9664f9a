#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

// What the monitoring switches play instead of the processed signal.
enum class Monitor
{
    processed,
    compare, // the dry input, latency-aligned, at the processed signal's loudness
    delta,   // what the chain adds or removes: processed minus the aligned dry
};

// The level-matched comparison at the end of the chain. It delays the raw
// input by the chain's latency, measures both signals' loudness (BS.1770
// K-weighting, mean square over the last 3 s in 100 ms steps) and, while
// Compare is on, plays the dry at the gain that matches the two. The gain
// and the switches move once per control block and ramp over it, so
// switching never clicks; with both switches off and settled the processed
// samples pass untouched.
class LevelMatch
{
public:
    static constexpr int maxChunk = 32;

    // Allocates. latency: the chain's, in samples.
    void prepare(double sampleRate, int latency);
    void setMonitor(Monitor m) noexcept { monitor = m; }
    // The meters cost a few percent of the chain: they run only while the
    // window shows them or a switch needs them (the gain then starts from
    // where it was and settles as the window fills).
    void setMetering(bool on) noexcept { metering = on; }

    // One chunk of a control block, starting `offset` samples into it (the
    // moves happen at the block's start, so any cut of the blocks gives the
    // same samples): the raw input of the chunk and the chain's output for
    // it, replaced by what the monitor plays.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n, int offset) noexcept;

    // The same for a chunk of exact silence in and out while isAtRest():
    // the output stays zero and every state advances as process would.
    void advanceSilent(int n, int offset) noexcept;

    // Silence in gives silence out and leaves the filters as they are: the
    // delay holds only zeros and the meters' filters are at zero.
    bool isAtRest() const noexcept;

    // The gain Compare gives the dry, in dB (0 until both signals were heard).
    float matchGainDb() const noexcept { return gainDb; }
    // Short-term loudness of the processed signal, in LUFS (-120 for silence).
    float processedLufs() const noexcept { return processedLoudness; }

private:
    struct KFilter
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double process(double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
        void flushTiny() noexcept;
    };
    // K-weighting of one stereo signal and its 100 ms mean squares.
    struct Meter
    {
        KFilter shelf[2], highPass[2];
        double blockSum = 0.0;
        std::array<double, 30> blocks {};
        int filledBlocks = 0;
        int nextBlock = 0;
        void design(double sampleRate) noexcept;
        double add(float l, float r) noexcept;
        bool filtersAtRest() const noexcept;
        void flushTiny() noexcept;
        double loudness(int blockLength) const noexcept; // LUFS; -inf for silence
        void endBlock() noexcept;
    };

    void controlStep() noexcept;
    void countSamples(int n) noexcept;

    Monitor monitor = Monitor::processed;
    bool metering = false;
    std::vector<float> delayL, delayR;
    int delayIndex = 0;
    int zeroRun = 0; // raw input samples of exact zero in a row (capped)
    Meter processed, dry;
    int blockLength = 4800;
    int blockFill = 0;

    float gainDb = 0.0f;
    // pow(10, gainTargetDb / 20), kept from the last control step that
    // took it (NaN: none yet).
    float gainTargetDb = std::numeric_limits<float>::quiet_NaN(), gainTarget = 1.0f;
    float gain = 1.0f, gainStart = 1.0f; // linear, at the chunk's end and start
    float compareWeight = 0.0f, compareStart = 0.0f;
    float deltaWeight = 0.0f, deltaStart = 0.0f;
    float processedLoudness = -120.0f;
    float weightStep = 0.05f; // per control block: about 20 ms to switch
    float gainCoef = 0.05f;   // per control block: the gain glides over about 20 ms
};
