#include "Compressor.h"

#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>

void Compressor::prepare(double rate)
{
    sampleRate = static_cast<float>(rate);
    meanSquare = 0.0f;
    reductionDb = 0.0f;
}

void Compressor::redesign(const CompressorSettings& s)
{
    thresholdDb = s.thresholdDb;
    ratio = s.ratio;
    kneeDb = s.kneeDb;
    rmsMs = s.rmsMs;
    attackCoef = std::exp(-1.0f / (std::max(0.01f, s.attackMs) * 0.001f * sampleRate));
    releaseCoef = std::exp(-1.0f / (std::max(0.01f, s.releaseMs) * 0.001f * sampleRate));
    rmsCoef = rmsMs > 0.0f ? 1.0f - std::exp(-1.0f / (rmsMs * 0.001f * sampleRate)) : 1.0f;
    makeupTarget = std::pow(10.0f, s.makeupDb / 20.0f);
}

float Compressor::staticGainReductionDb(float levelDb) const
{
    const float x = levelDb - thresholdDb;
    const float slope = 1.0f - 1.0f / std::max(1.0f, ratio);
    const float w = kneeDb;
    if (w <= 0.0f)
        return x > 0.0f ? x * slope : 0.0f;
    if (2.0f * x < -w)
        return 0.0f;
    if (2.0f * std::fabs(x) <= w)
    {
        const float t = x + w * 0.5f;
        return slope * t * t / (2.0f * w);
    }
    return x * slope;
}

float Compressor::nextGain(float left, float right)
{
    float level;
    if (rmsMs > 0.0f)
    {
        meanSquare += ((left * left + right * right) * 0.5f - meanSquare) * rmsCoef;
        level = 10.0f * std::log10(meanSquare + 1.0e-12f);
    }
    else
    {
        level = 20.0f * std::log10(std::max(std::fabs(left), std::fabs(right)) + 1.0e-6f);
    }

    const float value = staticGainReductionDb(level);
    const float c = value > reductionDb ? attackCoef : releaseCoef;
    reductionDb = (1.0f - c) * value + c * reductionDb;

    // A fixed per-sample step, whatever the rate.
    makeup += (makeupTarget - makeup) * 0.004f;
    return std::pow(10.0f, -reductionDb / 20.0f) * makeup;
}

void Compressor::gains(const float* left, const float* right, float* gain, int n)
{
    float level[64] = {}; // the compiler cannot see that only n are read
    float scale = 20.0f;
    if (rmsMs > 0.0f)
    {
        scale = 10.0f;
        for (int i = 0; i < n; ++i)
        {
            meanSquare += ((left[i] * left[i] + right[i] * right[i]) * 0.5f - meanSquare) * rmsCoef;
            level[i] = meanSquare + 1.0e-12f;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            level[i] = std::max(std::fabs(left[i]), std::fabs(right[i])) + 1.0e-6f;
    }
    log10Run(level, level, n);

    float makeups[64];
    for (int i = 0; i < n; ++i)
    {
        const float value = staticGainReductionDb(scale * level[i]);
        const float c = value > reductionDb ? attackCoef : releaseCoef;
        reductionDb = (1.0f - c) * value + c * reductionDb;
        makeup += (makeupTarget - makeup) * 0.004f;
        gain[i] = -reductionDb / 20.0f;
        makeups[i] = makeup;
    }
    pow10Run(gain, gain, n);
    for (int i = 0; i < n; ++i)
        gain[i] *= makeups[i];
}

void Compressor::processSerial(float* left, float* right, int count)
{
    float gain[64];
    for (int done = 0; done < count; done += 64)
    {
        const int n = std::min(count - done, 64);
        gains(left + done, right + done, gain, n);
        for (int i = 0; i < n; ++i)
        {
            left[done + i] *= gain[i];
            right[done + i] *= gain[i];
        }
    }
}

void Compressor::processParallel(float* left, float* right, int count, float parallelAmount)
{
    float gain[64];
    for (int done = 0; done < count; done += 64)
    {
        const int n = std::min(count - done, 64);
        gains(left + done, right + done, gain, n);
        for (int i = 0; i < n; ++i)
        {
            float& l = left[done + i];
            float& r = right[done + i];
            l = l + l * gain[i] * parallelAmount;
            r = r + r * gain[i] * parallelAmount;
        }
    }
}
