#pragma once
// Helpers shared by the display tests: synthetic mouse events and writing the
// display feed's output history as the processor's audio thread would.
#include <juce_gui_basics/juce_gui_basics.h>

#include "DisplayFeed.h"

#include <atomic>
#include <cmath>

namespace displaytest
{
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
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
void publishOutput(DisplayFeed& feed, int count, Fn sampleAt)
{
    constexpr int mask = DisplayFeed::historySize - 1;
    const int w = feed.historyWritePos.load();
    for (int i = 0; i < count; ++i)
        feed.outputHistory[(size_t) ((w + i) & mask)].store(sampleAt(i), std::memory_order_relaxed);
    feed.historyWritePos.store((w + count) & mask, std::memory_order_release);
    feed.writes.fetch_add(1);
}

// A whole history of a sine.
inline void publishSine(DisplayFeed& feed, double hz, float amplitude, double rate = 48000.0)
{
    publishOutput(feed, DisplayFeed::historySize,
                  [&](int i)
                  { return amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate); });
}

inline void publishSilence(DisplayFeed& feed)
{
    publishOutput(feed, DisplayFeed::historySize, [](int) { return 0.0f; });
}

} // namespace displaytest
