#pragma once
#include "CachedLayer.h"
#include "DisplayFeed.h"
#include "DisplayLayout.h"
#include "RealFft.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

// The display strip: the output spectrum (a tilted, smoothed curve on a log
// frequency axis) or the peak envelope of the last four seconds, chosen by a
// two-segment switch in the top-right corner. Reads the display feed's
// histories on the message thread 30 times a second.
class SpectrumView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int fftSize = 4096;
    static constexpr int numBins = fftSize / 2 + 1;
    static_assert(fftSize <= DisplayFeed::historySize, "the transform reads the newest samples of the history");

    explicit SpectrumView(const DisplayFeed& feed);
    ~SpectrumView() override;

    void setWaveView(bool isWave, bool notify);
    bool isWaveView() const noexcept { return waveView; }

    std::function<void(bool)> onViewChanged;

    void paint(juce::Graphics&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void visibilityChanged() override;
    juce::String getTooltip() override;
    void timerCallback() override;

    // The tooltip for a position in view coordinates (getTooltip asks it with
    // the pointer position).
    juce::String getTooltipAt(juce::Point<float> p) const;
    bool isOnSwitch(juce::Point<float> p) const noexcept;

    // Read-outs of the spectrum state.
    float getTopDb() const noexcept { return topDb; }
    float getBottomDb() const noexcept { return bottomDb; }
    bool hasSignalNow() const noexcept { return hasSignal; }
    float getBinDb(int bin) const noexcept { return spectrumDb[(size_t) juce::jlimit(0, numBins - 1, bin)]; }
    double getSampleRate() const noexcept { return sampleRate; }
    // How many timer ticks found a new picture to draw.
    int getTimerRepaints() const noexcept { return timerRepaints; }

    // The shapes paint draws, exposed so their sampling can be checked.
    juce::Path makeSpectrumLine(float w, float h) const;
    void makeEnvelopeOutlines(float w, float h, const float* peaksOldestFirst, juce::Path& upper,
                              juce::Path& lower) const;
    static juce::Path makeEnvelopeShape(const juce::Path& upper, const juce::Path& lower);
    static int spectrumPointCount(float w) noexcept; // segments n; the line has n + 1 points
    static int envelopeColumnCount(float w) noexcept;

private:
    void updateSpectrum();
    float levelAtFrequency(double f) const noexcept;
    // What never moves in the current view: the ground, the shading and the
    // grid with its labels, less the level lines that follow the range.
    void paintBackdrop(juce::Graphics&, float w, float h) const;
    void paintShading(juce::Graphics&, float w, float h) const;
    void paintFrequencyGrid(juce::Graphics&, float w, float h) const;
    void paintLevelLines(juce::Graphics&, float w, float h) const;
    void paintSpectrumCurve(juce::Graphics&, float w, float h) const;
    void paintWaveformGrid(juce::Graphics&, float w, float h) const;
    void paintEnvelope(juce::Graphics&, float w, float h) const;
    void paintSwitch(juce::Graphics&, float w) const;

    const DisplayFeed& feed;
    // What the last repaint showed: the view repaints only when new audio
    // changes the picture.
    unsigned int blocksSeen = 0;
    bool settled = false; // the smoothing reached its resting values on the last data
    int timerRepaints = 0;
    std::array<float, DisplayFeed::peakHistorySize> shownPeaks {};

    double sampleRate = 48000.0;
    bool hasSignal = false;
    bool waveView = false;
    float topDb = -6.0f;
    float bottomDb = -60.0f;

    std::array<double, fftSize> window {};
    RealFft fft { 12 };                   // fftSize points
    std::array<float, fftSize> newest {}; // the feed's newest samples, copied once per tick
    std::array<double, numBins> power {};
    std::array<float, numBins> spectrumDb {};

    // The backdrop and the view switch, drawn once per view and size; the
    // moving parts are drawn over them on every paint.
    CachedLayer backdrop, switchLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumView)
};
