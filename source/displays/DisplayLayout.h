#pragma once
#include <juce_core/juce_core.h>

#include <cmath>

// Geometry shared by the display strip and the EQ overlay laid over it: both
// must agree for the nodes to sit on the spectrum's frequency axis.
namespace DisplayLayout
{
constexpr int plotTopSpace = 12;
constexpr int plotBottomSpace = 20;
constexpr float cornerSize = 10.0f;

struct Plot
{
    float top;
    float height;
};

// The plot band of a view of height h: top = min(12, h), bottom space =
// min(20, h - top), the plot in between.
inline Plot plotFor(int h) noexcept
{
    const int top = juce::jmin(plotTopSpace, h);
    const int bottomSpace = juce::jmin(plotBottomSpace, h - top);
    return { (float) top, (float) (h - top - bottomSpace) };
}

// 20 Hz at the left edge, 20 kHz at the right, logarithmic in between.
inline float xForFrequency(double f, float w) noexcept
{
    return (float) (std::log(juce::jmax(20.0, f) / 20.0) * (double) w / std::log(1000.0));
}
} // namespace DisplayLayout
