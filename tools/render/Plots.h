#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

// Before/after pictures: the dry and processed waveforms overlaid on one
// time axis (the render is latency-compensated, so they line up sample for
// sample), and their long-term spectra overlaid, in the editor's palette.
namespace Plots
{
constexpr int width = 1200;
constexpr int height = 760;

// Draws the picture. `title` heads it (the file name, the settings).
juce::Image draw(const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed, double sampleRate,
                 const juce::String& title);

// Draws the picture and writes it as a PNG through a temporary sibling.
// Returns the reason for a failure, empty on success.
juce::String write(const juce::File& png, const juce::AudioBuffer<float>& dry,
                   const juce::AudioBuffer<float>& processed, double sampleRate, const juce::String& title);
} // namespace Plots
