/*
 * Builds, lays out and paints the plug-in's window and ties its controls to the processor's
 * parameters. Attachments carry values both ways; for the mode and the clip type, the attachment's
 * callback sets which button is lit. A 33 ms timer polls the processor for the learn strip, the
 * readout and the bands' dimming. The two lower panels are painted through cached layers, keyed on
 * what they show. The constructor's order matters: the layout needs the controls to exist, and the
 * brand needs the layout.
 */
#include "ZUKContent.h"
#include "LabelImages.h"
#include "Tooltips.h"
#include "ZUKProcessor.h"

using namespace juce;

namespace
{
// The parameters of each EQ band's column, its frequency knob first; the
// captions and everything else about them come from the parameter table.
const std::vector<const char*> bandControlIDs[5] = {
    { "eqHp", "eqHpSlope" },    { "eq1f", "eq1g", "eq1q" }, { "eq2f", "eq2g", "eq2q" },
    { "eq3f", "eq3g", "eq3q" }, { "eqLp", "eqLpSlope" },
};
// The index is the band wherever bands appear: this array, the control IDs above, the two arrays
// below, bandColour() and the bits of bandsOn(). A change of order in one has to be made in all of
// them.
const char* const bandOnIDs[5] = { "eqHpOn", "eq1on", "eq2on", "eq3on", "eqLpOn" };
// Keys for getLabelImage(). Where no valid picture is found, paintEqPanel() draws the text of the
// same index from the array below.
const char* const bandImageNames[5] = { "hp", "n1", "n2", "n3", "lp" };
const char* const bandFallbackTexts[5] = { "HP", "1", "2", "3", "LP" };
// The small level controls under the clip types; their parameters have no caption of their own.
const char* const levelIDs[2] = { "trim", "ceiling" };
// Paired by index with levelIDs and with the controls array in buildLevelControls().
const char* const levelCaptions[2] = { "Trim", "Ceiling" };

// Angles run clockwise from twelve o'clock. 1.25 pi is 225 degrees, at the lower left; 2.75 pi is
// 495 degrees, one full turn plus 135, at the lower right. Counting past the full turn keeps the
// end above the start and gives a sweep of 270 degrees.
constexpr float knobStartAngle = MathConstants<float>::pi * 1.25f;
constexpr float knobEndAngle = MathConstants<float>::pi * 2.75f;

void setValueColours(Slider& s)
{
    s.setColour(Slider::textBoxTextColourId, valueTextColour);
    // An alpha of 0 hides the box and its outline, so just the number stands on the panel.
    s.setColour(Slider::textBoxOutlineColourId, Colour(0x00000000u));
    s.setColour(Slider::textBoxBackgroundColourId, Colour(0x00000000u));
}

// For parameters the window can't work without: ParameterAttachment takes a reference, so there is
// no null to pass on. The assertion acts in debug builds only; pass nothing but IDs that are in
// the layout. The other controls test getParameter() themselves and stay unattached if it returns
// null.
RangedAudioParameter& requiredParameter(AudioProcessorValueTreeState& state, const char* id)
{
    auto* p = state.getParameter(id);
    jassert(p != nullptr); // "mode" and "clipType" are part of every layout
    return *p;
}

} // namespace

ZUKContent::LogoHit::LogoHit()
{
    setMouseCursor(MouseCursor::PointingHandCursor);
    setTooltip("About ZUK!");
}

void ZUKContent::LogoHit::mouseDown(const MouseEvent&)
{
    // Calling an empty std::function throws, and onClick stays empty until buildLogoAndAbout()
    // sets it.
    if (onClick)
        onClick();
}

ZUKContent::ZUKContent(ZUKProcessor& p) : processor(p)
{
    // Set before the children are added, so they find this look through their parent. The
    // destructor has to take it off again.
    setLookAndFeel(&look);

    // All these steps come before setSize(), because resized() uses the spectrum view, the EQ
    // overlay, the preset bar and the learn strip without a null check.
    buildModeButtons();
    buildDisplays();
    buildLearnStrip();
    buildPresetBar();
    buildMonitorControls();
    buildBandControls();
    buildBandOnButtons();
    buildMacroKnobs();
    buildOutputControl();
    buildMixSliders();
    buildClipControls();
    buildLevelControls();

    logoImage = loadEmbeddedImage("logo_png");

    // Laying out places the logo, which the brand beside it needs.
    setSize(designWidth, designHeight);

    buildLogoAndAbout();

    // The panels lie on the window's ground: their pictures start from it, so
    // they are opaque and the same pixels drawing straight onto the window gives.
    eqPanelLayer.setGround(windowColour);
    macroPanelLayer.setGround(windowColour);

    // Sent once all children exist, so each of them gets its look-and-feel callback with this look
    // in place.
    sendLookAndFeelChange();
    startTimer(33);
    // Runs modeChanged() with the parameter's present value. Until then the macro knobs of all
    // three modes are visible on top of one another and no mix slider shows. It needs the knobs,
    // the sliders and the learn strip, so it can't move up to where the attachment is made.
    modeAttachment->sendInitialUpdate();
}

void ZUKContent::buildModeButtons()
{
    auto& params = processor.parameters;
    for (int i = 0; i < 3; ++i)
    {
        auto& b = modeButtons[(size_t) i];
        b.setButtonText(Parameters::modeName(modeFromIndex(i)));
        b.setComponentID("mode");
        b.setTooltip(Tooltips::forControl("mode", i));
        // The click only writes the parameter; it doesn't light the button. The attachment then
        // calls modeChanged(), which does, so a click and a change from the host take the same
        // path. Clicking the mode that is already set changes nothing.
        b.onClick = [this, i] { modeAttachment->setValueAsCompleteGesture((float) i); };
        addAndMakeVisible(b);
    }
    modeAttachment = std::make_unique<ParameterAttachment>(
        requiredParameter(params, "mode"), [this](float v) { modeChanged(v); }, nullptr);
}

void ZUKContent::buildDisplays()
{
    spectrumView = std::make_unique<SpectrumView>(processor.displayFeed);
    addAndMakeVisible(*spectrumView);
    eqOverlay = std::make_unique<EqOverlay>(processor.parameters, processor.displayFeed);
    addAndMakeVisible(*eqOverlay);
    // Keeps two things in step with the view: the EQ overlay, which shows only over the spectrum,
    // and a property in the parameter state, from which the next window picks its view. The null
    // undo manager keeps the switch out of the undo history.
    spectrumView->onViewChanged = [this](bool isWave)
    {
        eqOverlay->setVisible(!isWave);
        processor.parameters.state.setProperty("waveView", isWave, nullptr);
    };
    // A state without the property opens with the spectrum.
    spectrumView->setWaveView((bool) processor.parameters.state.getProperty("waveView", false), false);
    // Set here directly, so the overlay is right whether or not the call above ran onViewChanged.
    eqOverlay->setVisible(!spectrumView->isWaveView());
}

void ZUKContent::buildLearnStrip()
{
    learnStrip = std::make_unique<LearnStrip>();
    learnStrip->onLearnAgain = [this]
    {
        // The mode is read at the moment of the click, so it's the one on screen, not the one
        // current when the strip was built. The update after it shows the result without waiting
        // for the next timer tick.
        processor.learnAgain(currentMode);
        updateLearnStrip();
    };
    addAndMakeVisible(*learnStrip);
}

void ZUKContent::buildPresetBar()
{
    presetBar = std::make_unique<PresetBar>(processor.soundSlots, processor.parameters, PresetLibrary());
    addAndMakeVisible(*presetBar);
}

// Fills a complete new status from the processor on each call and keeps nothing between calls. It
// runs on every tick, after a click on learn again and on a change of mode.
void ZUKContent::updateLearnStrip()
{
    LearnStrip::Status s;
    s.mode = currentMode;
    // The analysis may be busy with another mode than the one shown: while it runs for the kick, a
    // window showing the snare must not say it is listening. The two loads are separate, so they
    // may briefly disagree; the next tick reads both again.
    s.listening = processor.analysisRunning.load() && processor.analysisMode.load() == currentMode;
    s.progress = processor.analysisProgress.load();
    s.relearning = processor.isRelearning(currentMode);
    // Only the kick has a key to show; the other modes pass 0.
    s.learned = LearnStrip::learnedText(currentMode, processor.getSummary(currentMode),
                                        currentMode == Mode::kick ? processor.getKickKeyHz() : 0.0);
    learnStrip->setStatus(s);
}

void ZUKContent::buildMonitorControls()
{
    for (auto* b : { &compareButton, &deltaButton })
    {
        b->setClickingTogglesState(true);
        b->setColour(TextButton::buttonOnColourId, accentColour);
        addAndMakeVisible(*b);
    }
    compareButton.setTooltip(Tooltips::forControl("compare"));
    deltaButton.setTooltip(Tooltips::forControl("delta"));
    compareAttachment = std::make_unique<AudioProcessorValueTreeState::ButtonAttachment>(processor.parameters,
                                                                                         "compare", compareButton);
    deltaAttachment =
        std::make_unique<AudioProcessorValueTreeState::ButtonAttachment>(processor.parameters, "delta", deltaButton);
    monitorReadout.setFont(Font(11.5f));
    monitorReadout.setBorderSize(BorderSize<int>(0, 2, 0, 2));
    monitorReadout.setColour(Label::textColourId, valueTextColour);
    monitorReadout.setJustificationType(Justification::centredLeft);
    // The readout lies over the display, so clicks on it go through to what is behind.
    monitorReadout.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(monitorReadout);
    // Counts this window in; the destructor counts it out. The two must stay paired, or the
    // processor would go on counting a window that is gone.
    processor.windowsShowing.fetch_add(1);
}

void ZUKContent::updateMonitorReadout()
{
    // The output's short-term loudness and true peak, and the gain Compare gives the dry.
    const float gainDb = processor.compareGainDb.load();
    const float lufs = processor.outputLufs.load();
    // String() writes a minus by itself but no plus, so the plus is added by hand: 2.5 gives "+2.5
    // dB" and -3.2 gives "-3.2 dB".
    const String gain = (gainDb >= 0.0f ? "+" : "") + String(gainDb, 1) + " dB";
    // Readings of -120 and below count as silence: -120.0 shows as "-inf", -119.9 still as a
    // number. The peak below follows the same rule.
    const String loudness = lufs <= -120.0f ? String("-inf") : String(lufs, 1);
    const float peakDb = processor.outputTruePeakDb.load();
    const String peak = peakDb <= -120.0f ? String("-inf") : String(peakDb, 1);
    monitorReadout.setText("Out " + loudness + " LUFS   TP " + peak + "\nDry " + gain, dontSendNotification);
}

// Makes each band's controls in the order of bandControlIDs: the first one as a rotary knob, the
// rest as vertical sliders. resized() relies on that order and gives index 0 the knob's place.
void ZUKContent::buildBandControls()
{
    auto& params = processor.parameters;
    for (int b = 0; b < 5; ++b)
    {
        const Colour colour = bandColour(b);
        bool first = true;
        for (const char* parameterID : bandControlIDs[b])
        {
            auto c = std::make_unique<SmallControl>();
            c->label.setText(Parameters::definition(parameterID).caption, dontSendNotification);
            c->label.setColour(Label::textColourId, dimTextColour);
            c->label.setFont(Font(10.5f, Font::plain));
            c->label.setJustificationType(Justification::centred);

            c->slider.setTextBoxIsEditable(true);
            c->slider.setTooltip(Tooltips::forControl(parameterID));
            c->slider.setColour(Slider::rotarySliderFillColourId, colour);
            setValueColours(c->slider);
            if (first)
            {
                c->slider.setSliderStyle(Slider::RotaryHorizontalVerticalDrag);
                c->slider.setRotaryParameters(knobStartAngle, knobEndAngle, true);
                c->slider.setTextBoxStyle(Slider::TextBoxBelow, false, 72, 14);
            }
            else
            {
                c->slider.setSliderStyle(Slider::LinearVertical);
                c->slider.setTextBoxStyle(Slider::TextBoxBelow, false, 46, 14);
            }
            // The attachment sets the slider's range, value and text from the parameter. Without a
            // parameter the slider is still built and laid out, but moves nothing.
            if (params.getParameter(parameterID) != nullptr)
                c->attachment =
                    std::make_unique<AudioProcessorValueTreeState::SliderAttachment>(params, parameterID, c->slider);

            addAndMakeVisible(c->label);
            addAndMakeVisible(c->slider);
            // The vector may move its pointers as it grows, but not the controls they own. The
            // window and the attachment hold on to the label and slider by address, so the
            // controls can't be stored by value here.
            bandControls[(size_t) b].push_back(std::move(c));
            first = false;
        }
    }
}

// The buttons have no onClick for the dimming. timerCallback() notices the changed parameter
// instead, so a click, automation and a loaded preset all dim the band in the same way.
void ZUKContent::buildBandOnButtons()
{
    auto& params = processor.parameters;
    for (int b = 0; b < 5; ++b)
    {
        auto& button = bandOnButtons[(size_t) b];
        button.setButtonText("On");
        button.setTooltip(Tooltips::forControl(bandOnIDs[b]));
        button.setClickingTogglesState(true);
        button.setColour(TextButton::buttonColourId, windowColour);
        button.setColour(TextButton::buttonOnColourId, bandColour(b));
        button.setColour(TextButton::textColourOffId, dimTextColour);
        button.setColour(TextButton::textColourOnId, windowColour);
        if (params.getParameter(bandOnIDs[b]) != nullptr)
            bandOnAttachments[(size_t) b] =
                std::make_unique<AudioProcessorValueTreeState::ButtonAttachment>(params, bandOnIDs[b], button);
        addAndMakeVisible(button);
    }
}

// All 15 knobs exist and stay attached for the life of the window. A change of mode only shows
// five and hides the others, so the hidden ones keep following their parameters.
void ZUKContent::buildMacroKnobs()
{
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 5; ++k)
        {
            const auto& macro = Parameters::macro(modeFromIndex(m), k);
            macroKnobs[(size_t) m][(size_t) k] = makeKnob(macro.id, macro.caption, 15.0f);
        }
}

void ZUKContent::buildOutputControl()
{
    auto& params = processor.parameters;
    // With a picture for the caption the label stays empty, as paint() draws the picture in the
    // label's bounds and the two would overlap.
    outputLabel.setText(getLabelImage("out").isValid() ? String() : String(Parameters::definition("output").caption),
                        dontSendNotification);
    outputLabel.setColour(Label::textColourId, dimTextColour);
    outputLabel.setFont(Font(12.0f, Font::plain));
    outputLabel.setJustificationType(Justification::centredRight);
    addAndMakeVisible(outputLabel);

    outputSlider.setSliderStyle(Slider::LinearHorizontal);
    outputSlider.setTextBoxStyle(Slider::TextBoxRight, false, 62, 20);
    outputSlider.setDoubleClickReturnValue(true, 0.0, ModifierKeys::altModifier);
    outputSlider.setTooltip(Tooltips::forControl("output"));
    outputSlider.setColour(Slider::rotarySliderFillColourId, accentColour);
    setValueColours(outputSlider);
    if (params.getParameter("output") != nullptr)
        outputAttachment =
            std::make_unique<AudioProcessorValueTreeState::SliderAttachment>(params, "output", outputSlider);
    addAndMakeVisible(outputSlider);
}

// One slider per mode, all three in the same place. They are added hidden, and modeChanged() shows
// the one that belongs to the mode.
void ZUKContent::buildMixSliders()
{
    auto& params = processor.parameters;
    for (int m = 0; m < 3; ++m)
    {
        auto& s = mixSliders[(size_t) m];
        s.setSliderStyle(Slider::LinearVertical);
        s.setTextBoxStyle(Slider::TextBoxBelow, false, 56, 14);
        s.setColour(Slider::rotarySliderFillColourId, accentColour);
        setValueColours(s);
        s.setTooltip(Tooltips::forControl(Parameters::mix(modeFromIndex(m)).id));
        if (auto* param = params.getParameter(Parameters::mix(modeFromIndex(m)).id))
            mixAttachments[(size_t) m] = std::make_unique<SliderParameterAttachment>(*param, s, params.undoManager);
        // Double-click and Alt-click go to 1. This has to follow the attachment, which sets a
        // return value of its own from the parameter's default and would otherwise win.
        s.setDoubleClickReturnValue(true, 1.0, ModifierKeys::altModifier);
        addChildComponent(s);
    }
}

void ZUKContent::buildClipControls()
{
    auto& params = processor.parameters;
    clipKnob = makeKnob("clip", Parameters::definition("clip").caption, 15.0f);

    for (int i = 0; i < 3; ++i)
    {
        auto& b = clipTypeButtons[(size_t) i];
        // The parameter's definition must list at least three choices, in the order of the
        // buttons.
        b.setButtonText(Parameters::definition("clipType").choices[(size_t) i]);
        b.setRadioGroupId(1);
        b.setTooltip(Tooltips::forControl("clipType", i));
        b.setClickingTogglesState(true);
        // Switching one radio button on switches the others in its group off, and their onClick
        // runs too. Only the button that is now on may write its index: going from 0 to 1, button
        // 0 finds itself off and writes nothing, and button 1 writes 1.
        b.onClick = [this, i]
        {
            if (clipTypeButtons[(size_t) i].getToggleState())
                clipTypeAttachment->setValueAsCompleteGesture((float) i);
        };
        addAndMakeVisible(b);
    }
    clipTypeAttachment = std::make_unique<ParameterAttachment>(
        requiredParameter(params, "clipType"), [this](float v) { clipTypeChanged(v); }, nullptr);
    // Lights the button for the present value. It can run here already, as clipTypeChanged()
    // touches only the three buttons made above.
    clipTypeAttachment->sendInitialUpdate();
}

void ZUKContent::buildLevelControls()
{
    auto& params = processor.parameters;
    // Same order as levelIDs and levelCaptions, and as the rows in resized(): trim first, ceiling
    // below it.
    SmallControl* const controls[2] = { &trimControl, &ceilingControl };
    for (int i = 0; i < 2; ++i)
    {
        auto& c = *controls[i];
        const char* id = levelIDs[i];
        c.label.setText(levelCaptions[i], dontSendNotification);
        c.label.setColour(Label::textColourId, dimTextColour);
        c.label.setFont(Font(11.0f, Font::plain)); // as the clip types above
        c.label.setJustificationType(Justification::centred);

        c.slider.setSliderStyle(Slider::LinearHorizontal);
        c.slider.setTextBoxStyle(Slider::TextBoxBelow, false, 74, 14);
        c.slider.setTextBoxIsEditable(true);
        c.slider.setColour(Slider::rotarySliderFillColourId, accentColour);
        setValueColours(c.slider);
        c.slider.setTooltip(Tooltips::forControl(id));
        if (params.getParameter(id) != nullptr)
            c.attachment = std::make_unique<AudioProcessorValueTreeState::SliderAttachment>(params, id, c.slider);
        // After the attachment, for the same reason as with the mix sliders.
        c.slider.setDoubleClickReturnValue(true, Parameters::definition(id).defaultValue, ModifierKeys::altModifier);

        addAndMakeVisible(c.label);
        addAndMakeVisible(c.slider);
    }
}

void ZUKContent::buildLogoAndAbout()
{
    addAndMakeVisible(logoHit);

    int brandSize = 0;
    const char* brandData = findEmbeddedResource("brellow_wide_png", brandSize);
    brand = std::make_unique<BrellowBrand>(brandData, (size_t) brandSize, true);
    addAndMakeVisible(*brand);
    // Placed once, here, and not in resized(). After the first layout the logo ends at 14 + 129 =
    // 143, which puts the brand at 159; before it, logoArea would be empty and the brand would
    // land at 16, on top of the logo.
    brand->setBounds(logoArea.getRight() + 16, 14, 119, 28);

    // A processor outside any plug-in wrapper (tools, tests) names no format.
    const String wrapperName = processor.wrapperType == AudioProcessor::wrapperType_Undefined
        ? String()
        : String(AudioProcessor::getWrapperTypeDescription(processor.wrapperType));
    aboutPanel = std::make_unique<AboutPanel>(logoImage, wrapperName);
    // Added hidden; a click on the logo shows it and gives it the keyboard.
    addChildComponent(*aboutPanel);
    aboutPanel->setBounds(0, 0, designWidth, designHeight);

    logoHit.onClick = [this]
    {
        aboutPanel->setVisible(true);
        aboutPanel->toFront(true);
        aboutPanel->grabKeyboardFocus();
    };
    aboutPanel->toFront(false);
}

// Undoes what the constructor registered: the count of windows, the timer and the look.
ZUKContent::~ZUKContent()
{
    processor.windowsShowing.fetch_sub(1);
    stopTimer();
    // The look is a member, so it is gone before the Component base is destroyed. Clearing it here
    // keeps the base from being left with a pointer to it.
    setLookAndFeel(nullptr);
}

// Makes one large knob with its caption, adds both to the window and gives ownership to the
// caller, who has to keep the result: destroying it takes the knob out of the window.
std::unique_ptr<LabelledKnob> ZUKContent::makeKnob(const String& parameterID, const String& caption,
                                                   float captionHeight)
{
    auto knob = std::make_unique<LabelledKnob>();
    knob->imageName = caption;
    // A caption with a picture leaves the label empty. The label is still added and laid out,
    // because paintMacroPanel() centres the picture on its bounds.
    if (!getLabelImage(caption).isValid())
    {
        knob->label.setText(caption, dontSendNotification);
        knob->label.setJustificationType(Justification::centred);
        knob->label.setColour(Label::textColourId, brightTextColour);
        knob->label.setFont(Font(captionHeight, Font::plain));
    }

    auto& s = knob->slider;
    s.setSliderStyle(Slider::RotaryHorizontalVerticalDrag);
    s.setRotaryParameters(knobStartAngle, knobEndAngle, true);
    s.setTextBoxStyle(Slider::TextBoxBelow, false, 120, 18);
    s.setColour(Slider::rotarySliderFillColourId, accentColour);
    setValueColours(s);
    // The raw pointer is needed only during the call: what comes back is a text from the table,
    // not a part of parameterID.
    s.setTooltip(Tooltips::forControl(parameterID.toRawUTF8()));

    auto& params = processor.parameters;
    if (auto* param = params.getParameter(parameterID))
        knob->attachment = std::make_unique<SliderParameterAttachment>(*param, s, params.undoManager);

    addAndMakeVisible(knob->label);
    addAndMakeVisible(s);
    return knob;
}

// Called by the mode attachment with the parameter's plain value, at start and on each change. It
// lights one button and shows that mode's mix slider and five knobs.
void ZUKContent::modeChanged(float value)
{
    // The processor's reading of the raw value, so both always agree.
    currentMode = modeFromRaw(value);
    const int shown = modeIndex(currentMode);
    // Without a notification, so onClick doesn't run and write the value back to the parameter.
    for (int i = 0; i < numModes; ++i)
        modeButtons[(size_t) i].setToggleState(i == shown, dontSendNotification);
    for (int i = 0; i < numModes; ++i)
        mixSliders[(size_t) i].setVisible(i == shown);
    for (int m = 0; m < numModes; ++m)
        for (auto& knob : macroKnobs[(size_t) m])
        {
            knob->slider.setVisible(m == shown);
            knob->label.setVisible(m == shown);
        }
    updateLearnStrip();
    // The macro panel's layer is keyed on the mode, so this repaint also draws the new mode's
    // captions.
    repaint();
}

void ZUKContent::clipTypeChanged(float value)
{
    // The value is the choice's index as a float; rounding makes 0.999 choose 1, where a plain
    // cast would give 0.
    const int idx = roundToInt(value);
    for (int i = 0; i < 3; ++i)
        clipTypeButtons[(size_t) i].setToggleState(i == idx, dontSendNotification);
}

// A switch counts as on above 0.5. A band whose parameter doesn't exist counts as on and is drawn
// at full strength.
bool ZUKContent::bandIsOn(int band) const
{
    auto* v = processor.parameters.getRawParameterValue(bandOnIDs[band]);
    return v == nullptr || v->load() > 0.5f;
}

// Packs the five switches into one number that can be compared and used as a key: high-pass and
// bell 2 on give 1 + 4 = 5, all five give 31.
unsigned int ZUKContent::bandsOn() const
{
    unsigned int on = 0;
    for (int b = 0; b < 5; ++b)
        on |= (bandIsOn(b) ? 1u : 0u) << b;
    return on;
}

void ZUKContent::timerCallback()
{
    updateLearnStrip();
    presetBar->refresh();
    updateMonitorReadout();
    // Only a band switched on or off changes what this component draws.
    const unsigned int on = bandsOn();
    // bandsOnDrawn starts with all bits set, a value bandsOn() can't reach, as it ends at 31. So
    // the first tick always sets the dimming, even with every band on.
    if (on == bandsOnDrawn)
        return;
    bandsOnDrawn = on;
    for (int b = 0; b < 5; ++b)
    {
        // Bit b decides: with on = 5, band 1 gives 5 >> 1 = 2, whose lowest bit is 0, so its
        // controls go to 0.45. They are dimmed but not disabled and can still be set.
        const float alpha = (on >> b) & 1u ? 1.0f : 0.45f;
        for (auto& c : bandControls[(size_t) b])
        {
            c->slider.setAlpha(alpha);
            c->label.setAlpha(alpha);
        }
    }
    repaint(eqPanelArea);
}

// Places everything in fixed design pixels. The numbers in the comments below are for a width of
// 960.
void ZUKContent::resized()
{
    const int W = getWidth(), H = getHeight();

    logoArea = { 14, 12, 129, 32 };
    logoHit.setBounds(logoArea);
    // Null during the constructor's first layout, which runs before buildLogoAndAbout().
    if (aboutPanel != nullptr)
        aboutPanel->setBounds(0, 0, W, H);

    // Three buttons of 120 with two gaps of 4 make 368, so the row starts at 296. Index 2, the
    // drums, stands on the left, followed by kick and snare.
    const int x0 = (W - 368) / 2;
    modeButtons[2].setBounds(x0, 12, 120, 32);
    modeButtons[0].setBounds(x0 + 124, 12, 120, 32);
    modeButtons[1].setBounds(x0 + 248, 12, 120, 32);

    outputLabel.setBounds(W - 260, 8, 50, 40);
    outputSlider.setBounds(W - 206, 8, 196, 40);

    spectrumView->setBounds(10, 56, W - 20, 300);
    eqOverlay->setBounds(spectrumView->getBounds());
    presetBar->setBounds(20, 64, 520, 26);
    learnStrip->setBounds(20, 96, 520, 28);
    compareButton.setBounds(548, 66, 72, 24);
    deltaButton.setBounds(624, 66, 56, 24);
    monitorReadout.setBounds(684, 64, 180, 28);

    eqPanelArea = { 10, 366, W - 20, 148 };
    macroPanelArea = { 10, 524, W - 20, 190 };

    // (940 - 28) / 5 gives 182 in whole pixels. paintEqPanel() works out its columns with the same
    // formula, so margins and widths have to change in both.
    const int colW = (eqPanelArea.getWidth() - 28) / 5;
    for (int b = 0; b < 5; ++b)
    {
        const int xs = eqPanelArea.getX() + 14 + b * colW;
        const int y = eqPanelArea.getY();
        auto& list = bandControls[(size_t) b];
        const int n = (int) list.size();
        for (int k = 0; k < n; ++k)
        {
            auto& c = *list[(size_t) k];
            if (k == 0)
            {
                // The knob gets what the sliders leave: each slider takes 48 and the gap to the
                // next column 14. A bell with three controls leaves 182 - 96 - 14 = 72, a filter
                // with two leaves 120.
                const int w0 = colW - 48 * (n - 1) - 14;
                c.label.setBounds(xs, y + 40, w0, 14);
                c.slider.setBounds(xs, y + 54, w0, 90);
            }
            else
            {
                // Counted from the right, so the last slider ends 14 before the next column
                // whatever the number of controls. In a bell the sliders start at 74 and 122, the
                // first of them 2 after the knob's end.
                const int x = xs + colW - 60 - 48 * (n - 1 - k);
                c.label.setBounds(x, y + 40, 46, 14);
                c.slider.setBounds(x, y + 56, 46, 86);
            }
        }
        // Ends at colW - 14, flush with the last slider below it.
        bandOnButtons[(size_t) b].setBounds(xs + colW - 56, y + 8, 42, 20);
    }

    // The row of mix slider, knobs, clip knob and right column is 896 wide, which puts mx at 32.
    const int mx = (W - 896) / 2;
    mixLabelArea = { mx, 538, 62, 20 };
    for (auto& s : mixSliders)
        s.setBounds(mx + 4, 568, 54, 126);
    // The right edge of the fifth macro knob's cell: 64 + 5 * 128 = 704.
    dividerX = mx + 704;

    // The knobs of all three modes get the same places, so switching the mode needs no new layout.
    // The label is 128 wide and the slider 116, starting 6 later, so both share one centre.
    for (auto& modeKnobs : macroKnobs)
        for (int k = 0; k < 5; ++k)
            if (auto& knob = modeKnobs[(size_t) k])
            {
                knob->label.setBounds(mx + 64 + 128 * k, 538, 128, 20);
                knob->slider.setBounds(mx + 70 + 128 * k, 560, 116, 134);
            }

    if (clipKnob != nullptr)
    {
        clipKnob->label.setBounds(mx + 704, 538, 128, 20);
        clipKnob->slider.setBounds(mx + 710, 560, 116, 134);
    }
    // The right column: clip types on top, then trim and ceiling, ending
    // level with the knobs' value texts.
    for (int i = 0; i < 3; ++i)
        clipTypeButtons[(size_t) i].setBounds(mx + 834, 540 + 18 * i, 62, 18);
    // The lower slider ends at 614 + 50 + 30 = 694, the same as the knobs' 560 + 134.
    for (int i = 0; i < 2; ++i)
    {
        auto& c = i == 0 ? trimControl : ceilingControl;
        c.label.setBounds(mx + 834, 602 + 50 * i, 74, 12);
        c.slider.setBounds(mx + 834, 614 + 50 * i, 74, 30);
    }
}

void ZUKContent::paint(Graphics& g)
{
    g.fillAll(windowColour);

    if (logoImage.isValid())
    {
        // Keeps the logo's proportions, at the left and centred in height; a logo larger than its
        // area is shrunk, a smaller one isn't enlarged.
        const auto area = RectanglePlacement(RectanglePlacement::xLeft | RectanglePlacement::yMid
                                             | RectanglePlacement::onlyReduceInSize)
                              .appliedTo(logoImage.getBounds().toFloat(), logoArea.toFloat());
        drawImageCrisp(g, logoImage, area, 1.0f);
    }
    else
    {
        g.setColour(accentColour);
        g.setFont(Font(28.0f, Font::bold));
        g.drawText("ZUK!", logoArea, Justification::centredLeft, true);
    }

    // The key decides whether the panel is drawn anew. Anything else that paintEqPanel() should
    // react to has to go into this key, or the old picture stays; the same holds for the mode
    // below.
    eqPanelLayer.draw(g, eqPanelArea, bandsOn(), [this](Graphics& layer) { paintEqPanel(layer); });
    macroPanelLayer.draw(g, macroPanelArea, (std::uint64_t) modeIndex(currentMode),
                         [this](Graphics& layer) { paintMacroPanel(layer); });

    drawLabelImage(g, "out", outputLabel.getBounds().toFloat(), 12.0f, false, 1.0f);
}

void ZUKContent::paintMacroPanel(Graphics& g)
{
    drawPanel(g, macroPanelArea.toFloat());

    for (auto& knob : macroKnobs[(size_t) modeIndex(currentMode)])
    {
        const Image& image = getLabelImage(knob->imageName);
        if (!image.isValid())
            continue;
        // Scaled to a height of 10 with its proportions kept: a picture of 120 x 40 becomes 30
        // wide.
        const float w = (float) image.getWidth() * 10.0f / (float) image.getHeight();
        const auto centre = knob->label.getBounds().toFloat().getCentre();
        drawImageCrisp(g, image, { centre.x - w / 2.0f, centre.y - 5.0f, w, 10.0f }, 1.0f);
    }

    drawLabelImage(g, clipKnob->imageName, clipKnob->label.getBounds().toFloat(), 10.0f, false, 1.0f);
    drawLabelImage(g, "mix", mixLabelArea.toFloat(), 10.0f, false, 1.0f);

    g.setColour(borderColour);
    g.fillRect(dividerX, macroPanelArea.getY() + 16, 1, macroPanelArea.getHeight() - 32);
}

void ZUKContent::paintEqPanel(Graphics& g)
{
    const int x0 = eqPanelArea.getX(), y = eqPanelArea.getY();
    const int w = eqPanelArea.getWidth(), h = eqPanelArea.getHeight();
    // The same whole-pixel column width as in resized(), so headers and controls line up.
    const int colW = (w - 28) / 5;

    drawPanel(g, eqPanelArea.toFloat());

    for (int i = 0; i < 5; ++i)
    {
        const int x = x0 + 14 + i * colW;
        const bool on = bandIsOn(i);
        const Colour c = bandColour(i);

        if (on)
        {
            g.setColour(c);
            g.fillEllipse((float) x, (float) (y + 13), 10.0f, 10.0f);
        }
        else
        {
            // 115 of 255 is the 0.45 used for a band's picture and controls when it is off. The
            // ring is inset by 0.7 and its line is 1.4 wide, so its outer size is 8.6 + 1.4 = 10,
            // the same as the filled dot.
            g.setColour(c.withAlpha((uint8) 115));
            g.drawEllipse((float) x + 0.7f, (float) y + 13.7f, 8.6f, 8.6f, 1.4f);
        }

        const Image& image = getLabelImage(bandImageNames[i]);
        if (image.isValid())
        {
            const float iw = (float) image.getWidth() * 12.0f / (float) image.getHeight();
            drawImageCrisp(g, image, { (float) (x + 16), (float) (y + 12), iw, 12.0f }, on ? 1.0f : 0.45f);
        }
        else
        {
            g.setColour(on ? brightTextColour : dimTextColour);
            g.setFont(Font(13.0f, Font::bold));
            // colW - 80 gives 102, so the text ends at 118, before the On button at 126.
            g.drawText(bandFallbackTexts[i], Rectangle<int>(x + 16, y + 9, colW - 80, 18), Justification::centredLeft,
                       true);
        }

        g.setColour(c.withAlpha((uint8) (on ? 140 : 38)));
        g.fillRect(Rectangle<float>((float) x, (float) (y + 32), (float) (colW - 14), 1.0f));

        // The first column has no neighbour on its left. For the others, the line stands in the
        // gap of 14 between two columns.
        if (i >= 1)
        {
            g.setColour(borderColour);
            g.fillRect(x - 8, y + 10, 1, h - 20);
        }
    }
}
