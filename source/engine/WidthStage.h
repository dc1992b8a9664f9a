#pragma once

#include "Biquad.h"
#include "EngineSettings.h"

// Mid and side gains, a side multiplier and an optional 24 dB/oct side
// high-pass that keeps the low end mono. Skipped while it is an identity.
class WidthStage
{
public:
    void prepare(double sampleRate, const EngineSettings& current); // clears the side filter, redesigns
    void redesign(const EngineSettings& current, double sampleRate);

    void process(float& left, float& right)
    {
        if (bypass)
            return;
        float side = (left - right) * 0.5f;
        if (sideHighPassOn)
            side = sideFilter[1].processMono(sideFilter[0].processMono(side));
        const float mid = (left + right) * 0.5f * midGain;
        left = mid + side * sideGain;
        right = mid - side * sideGain;
    }

    bool isBypassed() const { return bypass; }

    // Silence in gives +0 out (mid and side of +0 are +0) and leaves the
    // side filter, when it runs, as it is.
    bool isAtRest() const
    {
        return bypass || !sideHighPassOn || (sideFilter[0].isAtRest(1) && sideFilter[1].isAtRest(1));
    }

    void flushTiny()
    {
        sideFilter[0].flushTiny();
        sideFilter[1].flushTiny();
    }
    bool sideHighPassActive() const { return sideHighPassOn; }

private:
    float midGain = 1.0f;
    float sideGain = 1.0f;
    bool sideHighPassOn = false;
    bool bypass = true;
    StereoBiquad sideFilter[2];
};
