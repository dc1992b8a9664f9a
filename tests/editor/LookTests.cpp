/*
 * Checks the custom look by drawing controls into images and reading the result. A knob picture is
 * sampled at chosen angles on its value arc to see where the arc starts and whether disabling
 * fades it. Very small sizes are drawn through a context that counts errors, and the text boxes,
 * slider layout and band colours are checked by value. No window is opened; each test makes its
 * own look.
 */
#include "CheckedGraphics.h"
#include "ZukLook.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using namespace juce;

namespace
{
// A macro-style knob (-1..1, 270 degrees with the gap at the bottom) drawn on its own.
struct KnobPicture
{
    // Declared before the knob so that it is destroyed after it, as the knob keeps a plain pointer
    // to it.
    ZukLook look;
    Slider knob { Slider::RotaryHorizontalVerticalDrag, Slider::NoTextBox };
    static constexpr int size = 120;

    KnobPicture()
    {
        knob.setLookAndFeel(&look);
        knob.setRange(-1.0, 1.0);
        // The sweep runs from 225 to 495 degrees, so its middle, value 0, points to 360 degrees,
        // which is 12 o'clock.
        knob.setRotaryParameters(MathConstants<float>::pi * 1.25f, MathConstants<float>::pi * 2.75f, true);
        knob.setBounds(0, 0, size, size);
    }
    ~KnobPicture() { knob.setLookAndFeel(nullptr); }

    Image draw(double value)
    {
        knob.setValue(value, dontSendNotification);
        Image image(Image::ARGB, size, size, true);
        Graphics g(image);
        knob.paintEntireComponent(g, false);
        return image;
    }

    // The pixel on the value arc's circle at angle a (radians clockwise from 12 o'clock).
    static Colour onArc(const Image& image, float a)
    {
        // These figures have to follow the look's own arc geometry, or the sample misses the
        // stroke. For size 120, R is 56, t is 6.16 and r is 52.92, so +30 degrees reads the pixel
        // (86, 14).
        const float R = (size - 8) / 2.0f;
        const float t = std::max(2.5f, 0.055f * (size - 8));
        const float r = R - t / 2.0f;
        const float c = size / 2.0f;
        return image.getPixelAt(roundToInt(c + r * std::sin(a)), roundToInt(c - r * std::cos(a)));
    }
};

bool isAccent(Colour c)
{
    // The accent (with its faint white centre line): strongly red-orange.
    return c.getRed() > 200 && c.getGreen() < 140 && c.getBlue() < 100;
}
} // namespace

// The samples at 30 degrees either side of the top lie well inside the 67.5 degrees the arc covers
// at half value. An arc drawn from the minimum would light the left sample at 0 and at 0.5.
TEST(ZukLook, BipolarKnobDrawsItsArcFromTheZeroPoint)
{
    KnobPicture k;
    const float at30 = MathConstants<float>::pi / 6.0f;

    const Image zero = k.draw(0.0);
    EXPECT_FALSE(isAccent(KnobPicture::onArc(zero, at30)));
    EXPECT_FALSE(isAccent(KnobPicture::onArc(zero, -at30)));

    const Image up = k.draw(0.5); // pointer at +67.5 degrees
    EXPECT_TRUE(isAccent(KnobPicture::onArc(up, at30))) << KnobPicture::onArc(up, at30).toString();
    EXPECT_FALSE(isAccent(KnobPicture::onArc(up, -at30)));

    const Image down = k.draw(-0.5);
    EXPECT_TRUE(isAccent(KnobPicture::onArc(down, -at30)));
    EXPECT_FALSE(isAccent(KnobPicture::onArc(down, at30)));
}

TEST(ZukLook, DisabledKnobIsFaded)
{
    KnobPicture k;
    const float at30 = MathConstants<float>::pi / 6.0f;
    const Colour enabled = KnobPicture::onArc(k.draw(0.5), at30);
    k.knob.setEnabled(false);
    const Colour disabled = KnobPicture::onArc(k.draw(0.5), at30);
    // Both samples use the same value and pixel, so only the enabled state differs; the faded one
    // must lose more than 30 % of its brightness.
    EXPECT_LT(disabled.getBrightness(), enabled.getBrightness() * 0.7f);
}

TEST(ZukLook, DegenerateSizesDrawWithoutErrors)
{
    ZukLook look;
    Slider s;
    s.setRange(0.0, 1.0);
    TextButton mode("Kick");
    mode.setComponentID("mode");
    ToggleButton toggle("Soft");
    const struct
    {
        const char* name;
        std::function<void(Graphics&, int)> draw;
    } drawings[] = {
        { "rotary",
          [&](Graphics& g, int size)
          {
              s.setSize(size, size);
              // 3.9 and 8.6 radians are close to the 1.25 pi and 2.75 pi used for the real knob
              // sweep.
              look.drawRotarySlider(g, 0, 0, size, size, 0.5f, 3.9f, 8.6f, s);
          } },
        { "vertical",
          [&](Graphics& g, int size)
          {
              s.setSize(size, size);
              look.drawLinearSlider(g, 0, 0, size, size, 0, 0, 0, Slider::LinearVertical, s);
          } },
        { "horizontal",
          [&](Graphics& g, int size)
          {
              s.setSize(size, size);
              look.drawLinearSlider(g, 0, 0, size, size, 0, 0, 0, Slider::LinearHorizontal, s);
          } },
        { "mode background",
          [&](Graphics& g, int size)
          {
              mode.setSize(size, size);
              look.drawButtonBackground(g, mode, Colours::black, true, false);
          } },
        { "mode text",
          [&](Graphics& g, int size)
          {
              mode.setSize(size, size);
              look.drawButtonText(g, mode, false, false);
          } },
        { "toggle",
          [&](Graphics& g, int size)
          {
              toggle.setSize(size, size);
              look.drawToggleButton(g, toggle, false, false);
          } },
    };
    for (const auto& d : drawings)
        for (int size : { 0, 1, 5, 8 })
        {
            SCOPED_TRACE(String(d.name) + " at " + String(size));
            Image image(Image::ARGB, 48, 48, true);
            painttest::CheckedContext context(image);
            {
                // The inner scope ends the Graphics before the context's counters are read.
                Graphics g(context);
                // The largest drawing is 8 pixels, so starting at 16 leaves a margin on all sides
                // of the 48 pixel image, and strokes that spill over the bounds still land in it.
                g.setOrigin({ 16, 16 });
                d.draw(g, size);
            }
            EXPECT_EQ(context.nonFinite, 0);
            EXPECT_EQ(context.depth, 0);
            EXPECT_EQ(context.unbalanced, 0);
            if (size >= 5) // from a few pixels up every part shows
                EXPECT_TRUE(painttest::somethingInside(image, image.getBounds()));
        }
}

TEST(ZukLook, SliderBoxesAndLayout)
{
    ZukLook look;
    Slider wide(Slider::RotaryHorizontalVerticalDrag, Slider::TextBoxBelow);
    wide.setTextBoxStyle(Slider::TextBoxBelow, false, 120, 18);
    // The look returns a new label that the caller owns, hence the unique_ptr.
    std::unique_ptr<Label> wideBox(look.createSliderTextBox(wide));
    EXPECT_FLOAT_EQ(wideBox->getFont().getHeight(), 13.0f);
    EXPECT_EQ(wideBox->getJustificationType(), Justification::centred);

    Slider narrow(Slider::LinearVertical, Slider::TextBoxBelow);
    narrow.setTextBoxStyle(Slider::TextBoxBelow, false, 46, 14);
    std::unique_ptr<Label> narrowBox(look.createSliderTextBox(narrow));
    // The narrow box, 46 wide against 120, gets the smaller font.
    EXPECT_FLOAT_EQ(narrowBox->getFont().getHeight(), 11.0f);

    narrow.setBounds(0, 0, 46, 86);
    // The 14 pixel text box is taken off the height: 86 - 14 = 72.
    EXPECT_EQ(look.getSliderLayout(narrow).sliderBounds, Rectangle<int>(0, 0, 46, 72));

    EXPECT_EQ(look.findColour(Slider::textBoxHighlightColourId).getARGB(), 0x668A909Au);
    // Band indexes out of range are clamped to the first and last colour instead of reading past
    // the array.
    EXPECT_EQ(bandColour(-3), bandColours[0]);
    EXPECT_EQ(bandColour(9), bandColours[4]);
}
