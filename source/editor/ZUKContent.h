#pragma once
#include "AboutPanel.h"
#include "BrellowBrand.h"
#include "CachedLayer.h"
#include "EqOverlay.h"
#include "LearnStrip.h"
#include "PresetBar.h"
#include "Mode.h"
#include "SpectrumView.h"
#include "ZukLook.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class ZUKProcessor;

// A rotary knob with its caption: a macro knob or the clip knob.
struct LabelledKnob
{
    juce::Label label; // empty when the caption has a picture
    juce::Slider slider;
    juce::String imageName; // caption text, also the key of its picture
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
};

// A small control with its caption above: one control of an EQ band, the
// input trim or the ceiling.
struct SmallControl
{
    juce::Label label;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// The whole user interface, laid out once at 960 x 726 and scaled by the editor.
class ZUKContent : public juce::Component, private juce::Timer
{
public:
    static constexpr int designWidth = 960;
    static constexpr int designHeight = 726;

    // Invisible click target over the product logo; opens the about panel.
    class LogoHit : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        LogoHit();
        void mouseDown(const juce::MouseEvent&) override;
        std::function<void()> onClick;
    };

    explicit ZUKContent(ZUKProcessor&);
    ~ZUKContent() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    Mode getCurrentMode() const noexcept { return currentMode; }

    // The controls, for the editor's owner and the tests.
    juce::TextButton& getModeButton(int mode) { return modeButtons[(size_t) mode]; }
    LabelledKnob& getMacroKnob(int mode, int knob) { return *macroKnobs[(size_t) mode][(size_t) knob]; }
    juce::Slider& getMixSlider(int mode) { return mixSliders[(size_t) mode]; }
    LabelledKnob& getClipKnob() { return *clipKnob; }
    juce::ToggleButton& getClipTypeButton(int type) { return clipTypeButtons[(size_t) type]; }
    juce::Label& getOutputLabel() { return outputLabel; }
    juce::Slider& getOutputSlider() { return outputSlider; }
    SmallControl& getTrimControl() { return trimControl; }
    SmallControl& getCeilingControl() { return ceilingControl; }
    SmallControl& getBandControl(int band, int control) { return *bandControls[(size_t) band][(size_t) control]; }
    int getNumBandControls(int band) const { return (int) bandControls[(size_t) band].size(); }
    juce::TextButton& getBandOnButton(int band) { return bandOnButtons[(size_t) band]; }
    juce::Component& getDisplayStrip() { return *spectrumView; }
    SpectrumView& getSpectrumView() { return *spectrumView; }
    EqOverlay& getEqOverlay() { return *eqOverlay; }
    LearnStrip& getLearnStrip() { return *learnStrip; }
    PresetBar& getPresetBar() { return *presetBar; }
    juce::TextButton& getCompareButton() { return compareButton; }
    juce::TextButton& getDeltaButton() { return deltaButton; }
    juce::Label& getMonitorReadout() { return monitorReadout; }
    LogoHit& getLogoHit() { return logoHit; }
    BrellowBrand& getBrand() { return *brand; }
    AboutPanel& getAboutPanel() { return *aboutPanel; }
    const juce::Image& getLogoImage() const noexcept { return logoImage; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }
    juce::Rectangle<int> getEqPanelArea() const noexcept { return eqPanelArea; }
    juce::Rectangle<int> getMacroPanelArea() const noexcept { return macroPanelArea; }
    // The panels' pictures as last drawn, at the device pixel size.
    const juce::Image& getEqPanelImage() const noexcept { return eqPanelLayer.getImage(); }
    const juce::Image& getMacroPanelImage() const noexcept { return macroPanelLayer.getImage(); }
    juce::Rectangle<int> getMixLabelArea() const noexcept { return mixLabelArea; }
    int getDividerX() const noexcept { return dividerX; }

    // One tick of the band dimming timer (also run by the 33 ms timer).
    void timerCallback() override;

    // The attachment callbacks: the mode and clip type parameters' values.
    void modeChanged(float value);
    void clipTypeChanged(float value);

private:
    // The constructor's steps, in the order the children are added (their
    // order in front of one another).
    void buildModeButtons();
    void buildDisplays();
    void buildLearnStrip();
    void buildPresetBar();
    void buildMonitorControls();
    void updateMonitorReadout();
    void updateLearnStrip();
    void buildBandControls();
    void buildBandOnButtons();
    void buildMacroKnobs();
    void buildOutputControl();
    void buildMixSliders();
    void buildClipControls();
    void buildLevelControls();
    void buildLogoAndAbout(); // after the first layout: the brand sits beside the logo

    std::unique_ptr<LabelledKnob> makeKnob(const juce::String& parameterID, const juce::String& caption,
                                           float captionHeight);
    void paintEqPanel(juce::Graphics&);
    void paintMacroPanel(juce::Graphics&);
    bool bandIsOn(int band) const;
    unsigned int bandsOn() const; // bit b set: band b is on

    ZukLook look;
    ZUKProcessor& processor;
    Mode currentMode = Mode::kick;
    std::array<juce::TextButton, 3> modeButtons;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    // The display strip; the EQ overlay lies on top of it while the spectrum shows.
    std::unique_ptr<SpectrumView> spectrumView;
    std::unique_ptr<EqOverlay> eqOverlay;
    // In the spectrum's top left corner: what the analysis heard of the current mode.
    std::unique_ptr<LearnStrip> learnStrip;
    // Above it: the presets and the A/B compare.
    std::unique_ptr<PresetBar> presetBar;
    // Beside it: the monitoring switches and what Compare does to the dry.
    juce::TextButton compareButton { "Compare" }, deltaButton { "Delta" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> compareAttachment, deltaAttachment;
    juce::Label monitorReadout;
    std::array<std::vector<std::unique_ptr<SmallControl>>, 5> bandControls;
    std::array<juce::TextButton, 5> bandOnButtons;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 5> bandOnAttachments;
    std::array<std::array<std::unique_ptr<LabelledKnob>, 5>, 3> macroKnobs;
    juce::Label outputLabel;
    juce::Slider outputSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    std::array<juce::ToggleButton, 3> clipTypeButtons;
    std::unique_ptr<juce::ParameterAttachment> clipTypeAttachment;
    std::array<juce::Slider, 3> mixSliders;
    std::array<std::unique_ptr<juce::SliderParameterAttachment>, 3> mixAttachments;
    juce::Rectangle<int> mixLabelArea;
    int dividerX = 0;
    std::unique_ptr<LabelledKnob> clipKnob;
    // Under the clip types: the level into the processing and the limiter's ceiling.
    SmallControl trimControl, ceilingControl;
    juce::Image logoImage;
    LogoHit logoHit;
    std::unique_ptr<BrellowBrand> brand;
    juce::TooltipWindow tooltipWindow { this };
    std::unique_ptr<AboutPanel> aboutPanel;
    juce::Rectangle<int> logoArea, eqPanelArea, macroPanelArea;
    unsigned int bandsOnDrawn = ~0u; // the bands' on states the EQ panel was last drawn with
    // The two panels with their headers and captions, drawn once per scale
    // and per what they show (the bands' on states, the mode).
    CachedLayer eqPanelLayer, macroPanelLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZUKContent)
};
