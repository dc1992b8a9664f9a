/*
 * Turns the width settings into the linear gains, side filter coefficients and bypass flag that
 * process() reads for each sample.
 */
#include "WidthStage.h"

#include <cmath>

void WidthStage::prepare(double sampleRate, const EngineSettings& current)
{
    sideFilter[0].reset();
    sideFilter[1].reset();
    redesign(current, sampleRate);
}

void WidthStage::redesign(const EngineSettings& current, double sampleRate)
{
    // Read before it is overwritten below: filter memory is cleared only when the high-pass goes
    // from off to on, so a redesign while it runs keeps its state.
    const bool wasOn = sideHighPassOn;
    midGain = std::pow(10.0f, current.midGainDb / 20.0f);
    sideGain = std::pow(10.0f, current.sideGainDb / 20.0f) * current.width;
    sideHighPassOn = current.sideHighPassHz > 0.0f;

    if (sideHighPassOn)
    {
        // Fourth-order Butterworth as two sections.
        sideFilter[0].setCoeffs(designBiquad(BiquadType::highPass, sampleRate, current.sideHighPassHz, 0.5412, 0.0));
        sideFilter[1].setCoeffs(designBiquad(BiquadType::highPass, sampleRate, current.sideHighPassHz, 1.3066, 0.0));
        if (!wasOn)
        {
            sideFilter[0].reset();
            sideFilter[1].reset();
        }
        bypass = false;
    }
    else
    {
        // Width folds into sideGain, so width 1.2 at 0 dB gives 1.2 and still processes.
        bypass = std::fabs(midGain - 1.0f) < 1.0e-6f && std::fabs(sideGain - 1.0f) < 1.0e-6f;
    }
}
