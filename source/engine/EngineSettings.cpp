/*
 * Derives the per-block glide fraction from the sample rate.
 */
#include "EngineSettings.h"

#include <algorithm>
#include <cmath>

float controlGlideCoefficient(double sampleRate)
{
    const float sr = static_cast<float>(sampleRate);
    // At 96 kHz, 32 / 1920 gives about 0.0165.
    return 1.0f - std::exp(-static_cast<float>(controlBlockSize) / (0.02f * sr));
}
