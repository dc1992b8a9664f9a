/*
 * Tests that the editor's sliders and buttons are captioned, shown and tied to their parameters in
 * both directions. One direction moves a control and reads the parameter with raw(); the other
 * sets the parameter with automate() and reads the control, while ParameterSpy counts the changes
 * and gestures sent. Macro knobs and mix sliders exist once per mode and only the current mode's
 * set is visible, whereas the clip, output, trim, ceiling and EQ controls are shared. Tests that
 * check the state a new editor starts in set the parameter before openEditor().
 */
#include "EditorTestSupport.h"
#include <set>

namespace
{
// Indexed by mode (0 kick, 1 snare, 2 drums), then by knob. The words are compared with each
// knob's imageName, so they must match the picture names exactly.
const char* const captions[3][5] = { { "Punch", "Sub", "Click", "Tight", "Drive" },
                                     { "Crack", "Body", "Snap", "Tail", "Drive" },
                                     { "Punch", "Glue", "Weight", "Air", "Width" } };

// Checks the hidden sets as well as the shown one, so a control left over from the previous mode
// fails too. isVisible() reads a component's own flag and does not ask whether its parents are
// showing.
void expectModeShown(ZUKContent& c, int mode)
{
    EXPECT_EQ(modeIndex(c.getCurrentMode()), mode);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(c.getModeButton(i).getToggleState(), i == mode) << "button " << i;
        EXPECT_EQ(c.getMixSlider(i).isVisible(), i == mode) << "mix " << i;
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ(c.getMacroKnob(i, k).slider.isVisible(), i == mode) << i << "/" << k;
            EXPECT_EQ(c.getMacroKnob(i, k).label.isVisible(), i == mode) << i << "/" << k;
        }
    }
    // Shared controls are never hidden.
    EXPECT_TRUE(c.getClipKnob().slider.isVisible());
    EXPECT_TRUE(c.getOutputSlider().isVisible());
    EXPECT_TRUE(c.getTrimControl().slider.isVisible());
    EXPECT_TRUE(c.getCeilingControl().slider.isVisible());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(c.getClipTypeButton(i).isVisible());
    for (int b = 0; b < 5; ++b)
        for (int k = 0; k < c.getNumBandControls(b); ++k)
            EXPECT_TRUE(c.getBandControl(b, k).slider.isVisible());
}

// The value text a slider shows in its box.
juce::String shownText(juce::Slider& s)
{
    // A slider keeps its value box as a Label among its children, and the first Label found is
    // taken as that box.
    for (auto* child : s.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return box->getText();
    // ADD_FAILURE is used because the fatal macros return without a value and so cannot stand in a
    // function that returns a string. The empty result then also fails the caller's comparison
    // with a non-empty text.
    ADD_FAILURE() << "no value box";
    return {};
}
} // namespace

TEST_F(EditorFixture, ControlsCarryTheirCaptionsAndStyles)
{
    openEditor();
    auto& c = content();
    const char* modeTexts[] = { "Kick", "Snare", "Drums" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(c.getModeButton(i).getButtonText(), modeTexts[i]);
        EXPECT_EQ(c.getModeButton(i).getComponentID(), "mode");
        // A click must not flip the button by itself, since the lit button has to follow the mode
        // parameter. Otherwise a click on the selected mode would switch its own light off.
        EXPECT_FALSE(c.getModeButton(i).getClickingTogglesState());
    }
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 5; ++k)
        {
            auto& knob = c.getMacroKnob(m, k);
            EXPECT_EQ(knob.imageName, captions[m][k]);
            EXPECT_TRUE(knob.label.getText().isEmpty()) << "caption has a picture";
            EXPECT_EQ(knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ(knob.slider.getTextBoxWidth(), 120);
            EXPECT_NE(knob.attachment, nullptr);
        }
    EXPECT_EQ(c.getClipKnob().imageName, "Clip");

    // Bell 1: a frequency knob with a 72-pixel box, vertical gain and Q with boxes below.
    EXPECT_EQ(c.getBandControl(1, 0).slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(c.getBandControl(1, 0).slider.getTextBoxWidth(), 72);
    EXPECT_EQ(c.getBandControl(0, 0).slider.getTextBoxWidth(), 72);
    for (int k = 1; k < 3; ++k)
    {
        EXPECT_EQ(c.getBandControl(1, k).slider.getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ(c.getBandControl(1, k).slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ(c.getBandControl(1, k).slider.getTextBoxWidth(), 46);
    }
    EXPECT_EQ(c.getBandControl(1, 1).label.getText(), "Gain");
    EXPECT_EQ(c.getBandControl(4, 1).label.getText(), "Slope");
    EXPECT_EQ(c.getBandControl(2, 0).slider.findColour(juce::Slider::rotarySliderFillColourId),
              juce::Colour(0xFF5BD66Eu));
    EXPECT_TRUE(c.getOutputLabel().getText().isEmpty());
}

TEST_F(EditorFixture, ControlsMoveTheirParameters)
{
    openEditor();
    auto& c = content();
    // The ids count knobs from one, getMacroKnob from zero: mode 2, knob 0 is "d1", and mode 0,
    // knob 1 further down is "k2". The synchronous notification runs the listeners before setValue
    // returns, so the parameter can be read on the next line.
    c.getMacroKnob(2, 0).slider.setValue(0.35, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(raw("d1"), 0.35f);
    c.getClipKnob().slider.setValue(0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(raw("clip"), 0.5f);
    c.getBandControl(3, 1).slider.setValue(-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(raw("eq3g"), -6.0f);
    c.getMixSlider(1).setValue(0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(raw("sMix"), 0.25f);
    // The band starts switched on, so one click takes its parameter to 0.
    click(c.getBandOnButton(4));
    EXPECT_FLOAT_EQ(raw("eqLpOn"), 0.0f);

    // And follow automation.
    automate("output", -3.0f);
    // automate() takes values in the parameter's own units. -3 and -0.5 are exact in binary, so
    // the slider can be compared without a tolerance.
    EXPECT_DOUBLE_EQ(c.getOutputSlider().getValue(), -3.0);
    automate("k2", -0.5f);
    EXPECT_DOUBLE_EQ(c.getMacroKnob(0, 1).slider.getValue(), -0.5);

    // Double-click values.
    EXPECT_TRUE(c.getOutputSlider().isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ(c.getOutputSlider().getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ(c.getMixSlider(0).getDoubleClickReturnValue(), 1.0);
}

TEST_F(EditorFixture, TrimAndCeilingSetTheirParametersAndReturnToTheirDefaults)
{
    openEditor();
    struct Case
    {
        const char* id;
        // Held by reference, so a case is valid only while the editor that owns the control is
        // open.
        SmallControl& control;
        const char* caption;
        const char* defaultText;
        // Both values differ from the default and from each other (ceiling: -1.0, then -2.3, then
        // -0.1), so each step really has to move something to pass.
        float moved, automated;
        const char* movedText;
    };
    const Case cases[] = {
        { "trim", content().getTrimControl(), "Trim", "0.0 dB", 4.5f, -12.0f, "4.5 dB" },
        { "ceiling", content().getCeilingControl(), "Ceiling", "-1.0 dB", -2.3f, -0.1f, "-2.3 dB" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.id);
        auto& p = param(k.id);
        auto& s = k.control.slider;
        const auto& definition = Parameters::definition(k.id);
        EXPECT_EQ(k.control.label.getText(), k.caption);
        EXPECT_NE(k.control.attachment, nullptr);
        EXPECT_EQ(s.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_DOUBLE_EQ(s.getMinimum(), definition.start);
        EXPECT_DOUBLE_EQ(s.getMaximum(), definition.end);

        // The parameter's own text, which at the default is the one a producer reads.
        EXPECT_NEAR(s.getValue(), definition.defaultValue, 1.0e-4);
        EXPECT_EQ(p.getCurrentValueAsText(), k.defaultText);
        EXPECT_EQ(shownText(s), k.defaultText);

        // The slider moves the parameter.
        {
            // The block ends this spy before automation runs. The second spy further down then
            // starts from zero and counts the double-click alone.
            ParameterSpy spy(p);
            s.setValue(k.moved, juce::sendNotificationSync);
            EXPECT_GE(spy.changes, 1);
        }
        // A value such as -2.3 has no exact binary form and differs between the slider's double
        // and the parameter's float, hence the tolerance.
        EXPECT_NEAR(raw(k.id), k.moved, 1.0e-4f);
        EXPECT_EQ(p.getCurrentValueAsText(), k.movedText);
        EXPECT_EQ(shownText(s), k.movedText);

        // Automation moves the slider and its text.
        automate(k.id, k.automated);
        EXPECT_NEAR(s.getValue(), k.automated, 1.0e-4);
        EXPECT_EQ(shownText(s), p.getCurrentValueAsText());

        // A double-click puts the parameter back to its default, like the output's.
        ASSERT_TRUE(s.isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ(s.getDoubleClickReturnValue(), definition.defaultValue);
        ParameterSpy spy(p);
        // The parameter still holds the automated value here, so the reset is a real move. Exactly
        // one begin and one end let a host take it as a single gesture.
        s.mouseDoubleClick(mouseAt(s, { 30.0f, 8.0f }));
        EXPECT_EQ(spy.begins, 1);
        EXPECT_EQ(spy.ends, 1);
        EXPECT_NEAR(raw(k.id), definition.defaultValue, 1.0e-4f);
        EXPECT_EQ(shownText(s), k.defaultText);
    }
}

// Every slider and button of the window (the about panel's too) explains
// itself in one line of its own, and a slider's value box says the same.
TEST_F(EditorFixture, EveryControlHasItsOwnOneLineTooltip)
{
    openEditor();
    std::set<juce::String> seen;
    int controls = 0;
    // A std::function, because a lambda held by auto cannot name itself in its own body to
    // recurse.
    std::function<void(juce::Component&)> visit = [&](juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            auto* slider = dynamic_cast<juce::Slider*>(child);
            auto* button = dynamic_cast<juce::Button*>(child);
            if (slider != nullptr || button != nullptr)
            {
                const auto tip = slider != nullptr ? slider->getTooltip() : button->getTooltip();
                const auto what = child->getName() + " "
                    + (button != nullptr ? button->getButtonText() : juce::String()) + " at "
                    + child->getBounds().toString();
                ++controls;
                EXPECT_TRUE(tip.isNotEmpty()) << what;
                EXPECT_FALSE(tip.containsAnyOf("\r\n")) << what;
                // insert() reports false in second when the text is already in the set, which is
                // how a tooltip shared by two controls shows up.
                EXPECT_TRUE(seen.insert(tip).second) << "shared: " << tip << " (" << what << ")";
                // Over the value box the pointer is on the Label and not on the slider, so the box
                // needs the same tooltip set on itself.
                if (slider != nullptr)
                    for (auto* part : slider->getChildren())
                        if (auto* box = dynamic_cast<juce::Label*>(part))
                            EXPECT_EQ(box->getTooltip(), tip) << what;
            }
            // Descends into every child, hidden ones included, so the macro knobs of the modes not
            // shown and the closed about panel are checked too.
            visit(*child);
        }
    };
    visit(content());
    // At least 3 modes, 15 macros, 3 mixes, clip and its 3 types, output,
    // trim, ceiling, 13 EQ controls and 5 On buttons, and the about panel's
    // link and Close: the walk reached them all.
    EXPECT_GE(controls, 47);
}

TEST_F(EditorFixture, ModeFollowsTheParameter)
{
    openEditor();
    expectModeShown(content(), 2); // the default mode is Drums
    automate("mode", 1.0f);
    expectModeShown(content(), 1);
    automate("mode", 0.0f);
    expectModeShown(content(), 0);
}

TEST_F(EditorFixture, ModeCallbackRoundsAndClamps)
{
    openEditor();
    // Halves go to the even neighbour: 0.5 gives 0 and 1.5 gives 2. Clamping to 0..2 handles the
    // rest, so 2.6 rounds to 3 and ends as 2, and -1 ends as 0.
    const std::pair<float, int> cases[] = { { 2.6f, 2 }, { -1.0f, 0 }, { 0.4f, 0 }, { 1.5f, 2 },
                                            { 0.5f, 0 }, { 7.0f, 2 },  { 1.2f, 1 } };
    for (auto [value, mode] : cases)
    {
        SCOPED_TRACE(value);
        // The callback is called directly, so values outside the range of modes reach it
        // unchanged.
        content().modeChanged(value);
        expectModeShown(content(), mode);
    }
}

TEST_F(EditorFixture, ModeButtonsSendOneGestureAndNothingWhenSelected)
{
    // The default mode is Drums, so Kick has to be chosen first for button 0 to be the selected
    // one. Doing it before the spy exists keeps this change out of the counts.
    automate("mode", 0.0f);
    openEditor();
    ParameterSpy spy(param("mode"));

    click(content().getModeButton(0)); // already selected
    EXPECT_EQ(spy.changes, 0);
    // An empty gesture counts as a fault as well: a click that changes nothing must not even begin
    // one.
    EXPECT_EQ(spy.begins, 0);

    click(content().getModeButton(1));
    EXPECT_EQ(spy.changes, 1);
    EXPECT_EQ(spy.begins, 1);
    EXPECT_EQ(spy.ends, 1);
    EXPECT_FLOAT_EQ(raw("mode"), 1.0f);
    expectModeShown(content(), 1);
}

TEST_F(EditorFixture, ClipTypeButtonsFollowAndSend)
{
    // Set before the editor opens, so the first two checks show that new buttons pick up the
    // current value without waiting for a change.
    automate("clipType", 1.0f);
    openEditor();
    auto& c = content();
    EXPECT_FALSE(c.getClipTypeButton(0).getToggleState());
    EXPECT_TRUE(c.getClipTypeButton(1).getToggleState());

    ParameterSpy spy(param("clipType"));
    click(c.getClipTypeButton(1)); // the selected one stays selected (radio group) and sends nothing
    EXPECT_EQ(spy.changes, 0);
    EXPECT_EQ(spy.begins, 0);
    EXPECT_TRUE(c.getClipTypeButton(1).getToggleState());

    click(c.getClipTypeButton(2));
    EXPECT_EQ(spy.changes, 1);
    EXPECT_EQ(spy.begins, 1);
    EXPECT_EQ(spy.ends, 1);
    EXPECT_FLOAT_EQ(raw("clipType"), 2.0f);
    EXPECT_FALSE(c.getClipTypeButton(1).getToggleState());
    EXPECT_TRUE(c.getClipTypeButton(2).getToggleState());

    // Automation moves the selection without a click, and the button lit before has to go out.
    automate("clipType", 0.0f);
    EXPECT_TRUE(c.getClipTypeButton(0).getToggleState());
    EXPECT_FALSE(c.getClipTypeButton(2).getToggleState());

    // Button 0 is lit at this point, so the callback has to clear it as well as select nothing
    // new.
    c.clipTypeChanged(3.0f); // out of range: none selected
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(c.getClipTypeButton(i).getToggleState());
}

TEST_F(EditorFixture, SwitchedOffBandsAreDimmedButOperable)
{
    openEditor();
    auto& c = content();
    automate("eq2on", 0.0f);
    // Called by hand so the dimming is refreshed at once, without waiting for the timer to fire.
    c.timerCallback();
    for (int b = 0; b < 5; ++b)
        for (int k = 0; k < c.getNumBandControls(b); ++k)
        {
            const float expected = b == 2 ? 0.45f : 1.0f;
            // JUCE stores a component's alpha in 8 bits, so 0.45 comes back as 115 / 255, about
            // 0.451. The tolerance is roughly one such step.
            EXPECT_NEAR(c.getBandControl(b, k).slider.getAlpha(), expected, 0.004f) << b;
            EXPECT_NEAR(c.getBandControl(b, k).label.getAlpha(), expected, 0.004f) << b;
        }
    EXPECT_FALSE(c.getBandOnButton(2).getToggleState());
    // The band is faded but not disabled, so it can be set up while it is off, and the value must
    // reach the parameter.
    EXPECT_TRUE(c.getBandControl(2, 0).slider.isEnabled());
    c.getBandControl(2, 0).slider.setValue(3000.0, juce::sendNotificationSync);
    EXPECT_NEAR(raw("eq2f"), 3000.0f, 0.01f);

    automate("eq2on", 1.0f);
    c.timerCallback();
    EXPECT_NEAR(c.getBandControl(2, 0).slider.getAlpha(), 1.0f, 0.004f);
}

// The learn strip follows the mode shown, and its button asks that mode,
// and only that one, to learn again.
TEST_F(EditorFixture, LearnAgainAsksTheModeShown)
{
    openEditor();
    // Moves away from the default Drums, so a strip that ignored the mode change would fail the
    // next check.
    automate("mode", 1.0f);
    EXPECT_EQ(content().getLearnStrip().getStatus().mode, Mode::snare);
    EXPECT_EQ(content().getLearnStrip().getStatus().learned, "Not learned yet");
    // Runs the button's handler directly, with no mouse event involved.
    content().getLearnStrip().getLearnButton().onClick();
    EXPECT_TRUE(processor->isRelearning(Mode::snare));
    EXPECT_FALSE(processor->isRelearning(Mode::kick));
    EXPECT_FALSE(processor->isRelearning(Mode::drums));
    // The strip's status has to show the request straight away; no timer callback is run between
    // the press and this check.
    EXPECT_TRUE(content().getLearnStrip().getStatus().relearning);
}
