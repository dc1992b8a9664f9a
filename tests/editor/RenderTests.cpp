#include "EditorTestSupport.h"
#include "LabelImages.h"

using namespace juce;

namespace
{
Image snapshot(ZUKEditor& editor) { return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f); }

bool near(Colour a, Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

int countNear(const Image& image, Rectangle<int> area, Colour c, int tolerance = 40)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near(image.getPixelAt(x, y), c, tolerance) ? 1 : 0;
    return n;
}

struct RenderFixture : EditorFixture
{
    void SetUp() override { LabelImageCache::setResourceLookup({}); }
    void TearDown() override
    {
        EditorFixture::TearDown();
        LabelImageCache::setResourceLookup({});
    }
};
} // namespace

TEST_F(RenderFixture, SnapshotAtEachScaleShowsTheLayout)
{
    for (double scale : { 1.0, 1.5 })
    {
        SCOPED_TRACE(scale);
        editor.reset();
        state().setProperty("uiScale", scale, nullptr);
        openEditor();
        const Image image = snapshot(*editor);
        ASSERT_EQ(image.getWidth(), roundToInt(960 * scale));
        ASSERT_EQ(image.getHeight(), roundToInt(726 * scale));
        auto at = [&](float x, float y) { return image.getPixelAt(roundToInt(x * scale), roundToInt(y * scale)); };

        EXPECT_TRUE(near(at(4, 4), windowColour)) << at(4, 4).toString();
        EXPECT_TRUE(near(at(4, 520), windowColour)); // gap between the panels
        // Band lamps (filled, the bands are on) at (x + 5, y + 18).
        for (int b = 0; b < 5; ++b)
            EXPECT_TRUE(near(at(24.0f + 182.0f * (float) b + 5.0f, 384.0f), bandColour(b), 6)) << b;
        // The divider in the macro panel.
        EXPECT_TRUE(near(at(736.3f, 620), borderColour, 6)) << at(736, 620).toString();
        // The product logo is orange lettering.
        EXPECT_GT(countNear(image, Rectangle<int>(14, 12, 129, 32) * scale, accentColour), 100);
    }
}

TEST_F(RenderFixture, SwitchedOffBandDrawsAnOutlinedLamp)
{
    automate("eq1on", 0.0f);
    openEditor();
    const Image image = snapshot(*editor);
    // Bell 1's lamp centre is empty panel, its neighbour's is filled.
    EXPECT_FALSE(near(image.getPixelAt(211, 384), bandColour(1), 30)) << image.getPixelAt(211, 384).toString();
    EXPECT_TRUE(near(image.getPixelAt(393, 384), bandColour(2), 6));
}

TEST_F(RenderFixture, ModeButtonsAndTheAboutPanelPaint)
{
    automate("mode", 0.0f);
    openEditor();
    const Image closed = snapshot(*editor);
    // The selected (Kick) button has an accent outline, Snare does not.
    const Rectangle<int> kick(420, 12, 120, 32), snare(544, 12, 120, 32);
    EXPECT_GT(countNear(closed, kick, accentColour, 30), 60);
    EXPECT_LT(countNear(closed, snare, accentColour, 30), 5);

    content().getLogoHit().onClick();
    const Image open = snapshot(*editor);
    // The surround is dimmed, the card is not.
    const auto bg = closed.getPixelAt(4, 4), dimmed = open.getPixelAt(4, 4);
    EXPECT_LT(dimmed.getBrightness(), bg.getBrightness());
    // The card's panel gradient runs from panelColour.brighter(0.1) to .darker(0.1).
    const auto card = open.getPixelAt(300, 300);
    EXPECT_GT(card.getBrightness(), panelColour.darker(0.15f).getBrightness()) << card.toString();
    EXPECT_LT(card.getBrightness(), panelColour.brighter(0.15f).getBrightness()) << card.toString();
}

TEST_F(RenderFixture, TextFallbacksWhenPicturesAreMissing)
{
    LabelImageCache::setResourceLookup(
        [](const char*, int& size) -> const char*
        {
            size = 0;
            return nullptr;
        });
    openEditor();
    auto& c = content();
    EXPECT_FALSE(c.getLogoImage().isValid());
    EXPECT_FALSE(c.getBrand().getLogo().isValid());
    EXPECT_FALSE(c.getAboutPanel().getMakerLogo().isValid());
    EXPECT_EQ(c.getOutputLabel().getText(), "Output");
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 5; ++k)
        {
            auto& knob = c.getMacroKnob(m, k);
            EXPECT_EQ(knob.label.getText(), knob.imageName);
            EXPECT_EQ(knob.label.findColour(Label::textColourId), brightTextColour);
            EXPECT_FLOAT_EQ(knob.label.getFont().getHeight(), 15.0f);
        }
    EXPECT_EQ(c.getClipKnob().label.getText(), "Clip");

    // Everything still paints: the "ZUK!" text stands in for the logo, the
    // band headers and mode buttons draw text.
    const Image image = snapshot(*editor);
    EXPECT_GT(countNear(image, Rectangle<int>(14, 12, 129, 32), accentColour), 30);
    EXPECT_GT(countNear(image, Rectangle<int>(40, 375, 60, 18), brightTextColour, 30), 5); // "HP"
    EXPECT_GT(countNear(image, Rectangle<int>(316, 16, 80, 24), brightTextColour, 40), 5); // "DRUMS" (selected)
    c.getLogoHit().onClick();
    const Image about = snapshot(*editor);
    EXPECT_GT(countNear(about, Rectangle<int>(314, 283, 332, 30), brightTextColour, 30), 20); // version text
}
