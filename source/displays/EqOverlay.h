#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include "DisplayFeed.h"
#include "UserEq.h"

// The response of the user EQ, evaluated on the very coefficients the
// engine's UserEq designs for the same settings and rate. Designing costs a
// few trigonometric calls per section, so a paint designs once per record
// and evaluates many frequencies.
class EqResponse
{
public:
    EqResponse(const EqSettings& settings, double sampleRate);

    // Magnitude in dB at f (limited to 1 Hz .. Nyquist); 0 dB with nothing active.
    double db(double f) const noexcept;

private:
    BiquadCoeffs sections[UserEq::numSections];
    int count = 0;
    double sampleRate;
};

double eqResponseDb(const EqSettings& settings, double sampleRate, double f);

// The five EQ nodes drawn over the spectrum: dragged, switched, reset and
// scrolled directly. Nodes: 0 high-pass, 1..3 bells, 4 low-pass. Clicks
// that miss every node fall through to the view below.
class EqOverlay : public juce::Component, public juce::Timer
{
public:
    static constexpr int numNodes = 5;

    // The nodes edit the EQ parameters of `parameters`; the curves are drawn at the feed's rate.
    EqOverlay(juce::AudioProcessorValueTreeState& parameters, const DisplayFeed& feed);
    ~EqOverlay() override;

    void paint(juce::Graphics&) override;
    bool hitTest(int x, int y) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    // The EQ record as the engine builds it from the current parameters.
    EqSettings currentEqSettings() const;

    juce::Point<float> getNodePosition(int node) const;
    int getNodeAt(juce::Point<float> p) const;
    juce::String getReadoutText(int node) const;
    int getDragNode() const noexcept { return dragNode; }
    int getHoverNode() const noexcept { return hoverNode; }

    static juce::String frequencyText(float hz);

private:
    struct Geometry
    {
        float w, h, top, plotHeight, midY, half;
        float xFor(double f) const noexcept;
        float yFor(double gainDb) const noexcept;
    };
    Geometry geometry() const noexcept;

    // The steps of paint, in drawing order: the 0 dB line (when any element
    // is in effect), each element's tinted area, the total curve, the nodes,
    // and the read-out of the hovered or dragged node.
    void paintZeroLine(juce::Graphics&, const Geometry&) const;
    void paintElementAreas(juce::Graphics&, const Geometry&, const EqSettings&, double rate, const bool* active) const;
    void paintTotalCurve(juce::Graphics&, const Geometry&, const EqSettings&, double rate, bool anyActive) const;
    void paintNodes(juce::Graphics&, const bool* active) const;
    void paintReadout(juce::Graphics&, const Geometry&) const;

    float valueOf(juce::RangedAudioParameter* p) const;
    void setValue(juce::RangedAudioParameter* p, float value);
    int nodeParameters(int node, juce::RangedAudioParameter* out[3]) const;
    bool isSwitchedOn(int node) const;
    double sampleRate() const;

    const DisplayFeed& feed;

    juce::RangedAudioParameter* hpFreqParam = nullptr;
    juce::RangedAudioParameter* lpFreqParam = nullptr;
    juce::RangedAudioParameter* hpSlopeParam = nullptr;
    juce::RangedAudioParameter* lpSlopeParam = nullptr;
    juce::RangedAudioParameter* bellFreqParams[3] {};
    juce::RangedAudioParameter* bellGainParams[3] {};
    juce::RangedAudioParameter* bellQParams[3] {};
    juce::RangedAudioParameter* switchParams[numNodes] {};
    // The values the last repaint drew (every parameter, then the rate):
    // the timer repaints only when one moved.
    std::array<double, 18> drawnValues {};

    int dragNode = -1;
    int hoverNode = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqOverlay)
};
