#include "EngineSettings.h"

#include <algorithm>
#include <cmath>

float controlGlideCoefficient(double sampleRate)
{
    const float sr = static_cast<float>(sampleRate);
    return 1.0f - std::exp(-static_cast<float>(controlBlockSize) / (0.02f * sr));
}

bool glideTowards(float& current, float target, float k)
{
    if (current == target)
        return false;
    // A non-finite request would poison the value for good: hold instead.
    if (!std::isfinite(target))
        return false;
    if (std::fabs(target - current) < 1.0e-4f * std::max(1.0f, std::fabs(target)) || !std::isfinite(current))
        current = target;
    else
        current += (target - current) * k;
    return true;
}
