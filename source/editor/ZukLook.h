#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

// The editor palette, shared by the editor and the displays.
inline const juce::Colour windowColour { 0xFF14161Au };
inline const juce::Colour panelColour { 0xFF1E2127u };
inline const juce::Colour knobColour { 0xFF262B34u };
inline const juce::Colour borderColour { 0xFF2C3038u };
inline const juce::Colour trackColour { 0xFF303642u };
inline const juce::Colour dimTextColour { 0xFF8A909Au };
inline const juce::Colour valueTextColour { 0xFFB4B8C1u };
inline const juce::Colour brightTextColour { 0xFFD8DBE0u };
inline const juce::Colour accentColour { 0xFFF04A13u };

// EQ band colours in band order: high-pass, bell 1..3, low-pass.
inline const std::array<juce::Colour, 5> bandColours {
    juce::Colour { 0xFFFF7A8Au }, juce::Colour { 0xFFB06CF5u }, juce::Colour { 0xFF5BD66Eu },
    juce::Colour { 0xFF44CFE0u }, juce::Colour { 0xFFFF7A8Au } };

// Band colour with the index clamped to the five bands.
juce::Colour bandColour(int band) noexcept;

// The rounded panel behind the EQ controls, the macro controls and the about card.
void drawPanel(juce::Graphics& g, juce::Rectangle<float> area);

class ZukLook : public juce::LookAndFeel_V4
{
public:
    ZukLook();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float startAngle, float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;
};
