#pragma once
// Helpers shared by the display tests: synthetic mouse events and writing the
// processor's published output histories as its audio thread would.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ZUKProcessor.h"

#include <atomic>
#include <cmath>

namespace displaytest
{
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                                int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now,
                            clicks, false);
}

inline juce::MouseWheelDetails wheel(float dy, bool reversed = false)
{
    juce::MouseWheelDetails d {};
    d.deltaX = 0.0f;
    d.deltaY = dy;
    d.isReversed = reversed;
    d.isSmooth = false;
    d.isInertial = false;
    return d;
}

// Appends samples to the mono output history and advances its position.
template <typename Fn>
void publishOutput(ZUKProcessor& p, int count, Fn sampleAt)
{
    const int w = p.historyWritePos.load();
    for (int i = 0; i < count; ++i)
        p.outputHistory[(size_t) ((w + i) & 8191)].store(sampleAt(i), std::memory_order_relaxed);
    p.historyWritePos.store((w + count) & 8191, std::memory_order_release);
}

inline void publishSine(ZUKProcessor& p, double hz, float amplitude, double rate = 48000.0)
{
    publishOutput(p, 8192, [&](int i) { return amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate); });
}

inline void publishSilence(ZUKProcessor& p)
{
    publishOutput(p, 8192, [](int) { return 0.0f; });
}
} // namespace displaytest
