#pragma once
#include "ZUKProcessor.h"
#include <cmath>
#include <cstdint>

// Kicks every half second with a falling pitch, played in host blocks (10 ms
// unless `blockSamples` says otherwise) from the last prepare on.
struct KickPlayer
{
    ZUKProcessor& p;
    double rate = 48000.0;
    float gain = 0.5f;
    int blockSamples = 0;
    int64_t position = 0;
    int blocks = 0;
    bool ticked = false; // the last block completed 100 ms of audio: the runs' decisions were taken
    juce::MidiBuffer midi;

    void block()
    {
        const int n = blockSamples > 0 ? blockSamples : static_cast<int>(rate / 100.0);
        juce::AudioBuffer<float> buffer(2, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = std::fmod(static_cast<double>(position + i) / rate, 0.5);
            const double f = 50.0 + 60.0 * std::exp(-t * 25.0);
            const auto x =
                static_cast<float>(gain * std::exp(-t * 9.0) * std::sin(2.0 * juce::MathConstants<double>::pi * f * t));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        const auto tick = static_cast<int64_t>(rate / 10.0);
        ticked = (position + n) / tick != position / tick;
        position += n;
        ++blocks;
        p.processBlock(buffer, midi);
    }

    void play(double seconds)
    {
        const auto end = position + static_cast<int64_t>(seconds * rate);
        while (position < end)
            block();
    }
};
