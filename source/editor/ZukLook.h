#pragma once
#include "CachedLayer.h"
#include "ZukTheme.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <tuple>

// The rounded panel behind the EQ controls, the macro controls and the about card.
void drawPanel(juce::Graphics& g, juce::Rectangle<float> area);

class ZukLook : public juce::LookAndFeel_V4
{
public:
    ZukLook();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;

    // How many knob pictures are kept (one pair per knob size and placement
    // on the device pixel grid).
    size_t knobPictureCount() const noexcept { return knobPictures.size(); }

private:
    // The parts of a knob that do not turn with its value: the shadow and
    // the track under the value arc, the body, grip ticks and cap over it.
    // Knobs of one size share them; they are drawn once per device scale.
    using KnobKey = std::tuple<int, int, int, int, int, int, float, float, float, float, float>;
    struct KnobPictures
    {
        CachedLayer under, over;
    };
    std::map<KnobKey, KnobPictures> knobPictures;
};
