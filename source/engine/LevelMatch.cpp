#include "LevelMatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool isPositiveZero(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits == 0;
}

// The value at sample i of a control block moving from `from` to `to`.
float ramp(float from, float to, int i)
{
    return from + (to - from) * static_cast<float>(i + 1) / static_cast<float>(LevelMatch::maxChunk);
}
} // namespace

void LevelMatch::KFilter::flushTiny() noexcept
{
    if (std::fabs(z1) < 1e-30 && std::fabs(z2) < 1e-30)
        z1 = z2 = 0.0;
}

void LevelMatch::Meter::design(double sampleRate) noexcept
{
    // BS.1770's two stages, designed for the rate from their analogue
    // prototypes: a high shelf of about +4 dB above 1.7 kHz, then a
    // high-pass at 38 Hz.
    const double pi = 3.14159265358979323846;
    KFilter s;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(pi * f0 / sampleRate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        s.b0 = (vh + vb * k / q + k * k) / a0;
        s.b1 = 2.0 * (k * k - vh) / a0;
        s.b2 = (vh - vb * k / q + k * k) / a0;
        s.a1 = 2.0 * (k * k - 1.0) / a0;
        s.a2 = (1.0 - k / q + k * k) / a0;
    }
    KFilter h;
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        h.b0 = 1.0;
        h.b1 = -2.0;
        h.b2 = 1.0;
        h.a1 = 2.0 * (k * k - 1.0) / a0;
        h.a2 = (1.0 - k / q + k * k) / a0;
    }
    for (int c = 0; c < 2; ++c)
    {
        shelf[c] = s;
        highPass[c] = h;
    }
    blockSum = 0.0;
    blocks.fill(0.0);
    filledBlocks = 0;
    nextBlock = 0;
}

double LevelMatch::Meter::add(float l, float r) noexcept
{
    const double yl = highPass[0].process(shelf[0].process(l));
    const double yr = highPass[1].process(shelf[1].process(r));
    blockSum += yl * yl + yr * yr;
    return blockSum;
}

bool LevelMatch::Meter::filtersAtRest() const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (shelf[c].z1 != 0.0 || shelf[c].z2 != 0.0 || highPass[c].z1 != 0.0 || highPass[c].z2 != 0.0)
            return false;
    return true;
}

void LevelMatch::Meter::flushTiny() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        shelf[c].flushTiny();
        highPass[c].flushTiny();
    }
}

void LevelMatch::Meter::endBlock() noexcept
{
    blocks[static_cast<size_t>(nextBlock)] = blockSum;
    nextBlock = (nextBlock + 1) % static_cast<int>(blocks.size());
    filledBlocks = std::min(filledBlocks + 1, static_cast<int>(blocks.size()));
    blockSum = 0.0;
}

double LevelMatch::Meter::loudness(int blockLength) const noexcept
{
    // The channels' mean squares summed, over the blocks held.
    double sum = 0.0;
    for (int k = 0; k < filledBlocks; ++k)
        sum += blocks[static_cast<size_t>(k)];
    const double samples = static_cast<double>(filledBlocks) * blockLength;
    return sum > 0.0 ? -0.691 + 10.0 * std::log10(sum / samples) : -HUGE_VAL;
}

void LevelMatch::prepare(double sampleRate, int latency)
{
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const int length = std::max(1, latency);
    delayL.assign(static_cast<size_t>(length), 0.0f);
    delayR.assign(static_cast<size_t>(length), 0.0f);
    delayIndex = 0;
    zeroRun = length; // the delay holds zeros
    processed.design(rate);
    dry.design(rate);
    blockLength = std::max(1, static_cast<int>(rate * 0.1));
    blockFill = 0;
    // Per 32-sample control block: the switches cross over 20 ms, the gain
    // glides with a 50 ms time constant.
    const double blocksPerSecond = rate / maxChunk;
    weightStep = static_cast<float>(std::min(1.0, 1.0 / (0.02 * blocksPerSecond)));
    gainCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.05 * blocksPerSecond)));
    processedLoudness = -120.0f;
    const float compareTarget = monitor == Monitor::compare ? 1.0f : 0.0f;
    const float deltaTarget = monitor == Monitor::delta ? 1.0f : 0.0f;
    compareWeight = compareStart = compareTarget;
    deltaWeight = deltaStart = deltaTarget;
    // The gain keeps the last match, arrived: so a prepare (and the silence
    // the engine runs in it) leaves the monitor as it found it.
    gain = gainStart = std::pow(10.0f, gainDb / 20.0f);
}

void LevelMatch::controlStep() noexcept
{
    gainStart = gain;
    // The same dB gives the same target: the power is taken again only when
    // the measured difference moves.
    if (std::memcmp(&gainDb, &gainTargetDb, sizeof gainDb) != 0)
    {
        gainTargetDb = gainDb;
        gainTarget = std::pow(10.0f, gainDb / 20.0f);
    }
    gain += (gainTarget - gain) * gainCoef;
    compareStart = compareWeight;
    deltaStart = deltaWeight;
    const auto toward = [this](float w, float target)
    { return w < target ? std::min(target, w + weightStep) : std::max(target, w - weightStep); };
    compareWeight = toward(compareWeight, monitor == Monitor::compare ? 1.0f : 0.0f);
    deltaWeight = toward(deltaWeight, monitor == Monitor::delta ? 1.0f : 0.0f);
}

void LevelMatch::countSamples(int n) noexcept
{
    // The meters' 100 ms steps: at each, the loudness of both over the last
    // 3 s sets the gain the dry glides to. Silence on either side holds it.
    while (n > 0)
    {
        const int step = std::min(n, blockLength - blockFill);
        blockFill += step;
        n -= step;
        if (blockFill == blockLength)
        {
            blockFill = 0;
            processed.endBlock();
            dry.endBlock();
            const double lp = processed.loudness(blockLength), ld = dry.loudness(blockLength);
            processedLoudness = lp > -120.0 ? static_cast<float>(lp) : -120.0f;
            if (lp > -70.0 && ld > -70.0)
                gainDb = static_cast<float>(std::clamp(lp - ld, -40.0, 40.0));
        }
    }
}

void LevelMatch::process(const float* inL, const float* inR, float* outL, float* outR, int n, int offset) noexcept
{
    offset = std::clamp(offset, 0, maxChunk - 1);
    n = std::clamp(n, 0, maxChunk - offset);
    if (offset == 0)
        controlStep();

    const int length = static_cast<int>(delayL.size());
    float dl[maxChunk], dr[maxChunk];
    for (int i = 0; i < n; ++i)
    {
        dl[i] = delayL[static_cast<size_t>(delayIndex)];
        dr[i] = delayR[static_cast<size_t>(delayIndex)];
        delayL[static_cast<size_t>(delayIndex)] = inL[i];
        delayR[static_cast<size_t>(delayIndex)] = inR[i];
        delayIndex = delayIndex + 1 == length ? 0 : delayIndex + 1;
        zeroRun = isPositiveZero(inL[i]) && isPositiveZero(inR[i]) ? std::min(zeroRun + 1, length) : 0;
    }

    if (metering)
    {
        for (int i = 0; i < n; ++i)
        {
            processed.add(outL[i], outR[i]);
            dry.add(dl[i], dr[i]);
        }
        processed.flushTiny();
        dry.flushTiny();
    }
    countSamples(n);

    // Both switches off and settled: the processed samples pass untouched.
    if (compareStart == 0.0f && compareWeight == 0.0f && deltaStart == 0.0f && deltaWeight == 0.0f)
        return;
    for (int i = 0; i < n; ++i)
    {
        const float wc = ramp(compareStart, compareWeight, offset + i);
        const float wd = ramp(deltaStart, deltaWeight, offset + i);
        const float g = ramp(gainStart, gain, offset + i);
        const float wp = 1.0f - wc - wd;
        outL[i] = wp * outL[i] + wc * g * dl[i] + wd * (outL[i] - dl[i]);
        outR[i] = wp * outR[i] + wc * g * dr[i] + wd * (outR[i] - dr[i]);
    }
}

void LevelMatch::advanceSilent(int n, int offset) noexcept
{
    offset = std::clamp(offset, 0, maxChunk - 1);
    n = std::clamp(n, 0, maxChunk - offset);
    if (offset == 0)
        controlStep();
    // Zeros through filters at zero add exactly nothing to the sums.
    countSamples(n);
}

bool LevelMatch::isAtRest() const noexcept
{
    return zeroRun >= static_cast<int>(delayL.size()) && processed.filtersAtRest() && dry.filtersAtRest();
}
