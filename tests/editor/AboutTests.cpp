/*
 * Tests the about panel, the addresses it and the brand open, and the brand's own click handling.
 * The panel is opened through the logo's hit area and closed by its button, plain Escape or a
 * press outside its card, and it is reopened before each closing attempt. The address conversions
 * are plain string cases that need no editor, while the fixture tests call openEditor() before
 * they use content().
 */
#include "EditorTestSupport.h"
#include "WebAddress.h"
#include <regex>

TEST_F(EditorFixture, AboutPanelOpensOnTheLogoAndClosesByItsRules)
{
    openEditor();
    auto& c = content();
    auto& about = c.getAboutPanel();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(c.getLogoHit().getTooltip(), "About ZUK!");

    // ASSERT_TRUE returns from this lambda only, so a failed opening is recorded but the test body
    // carries on with its next step.
    auto open = [&]
    {
        c.getLogoHit().mouseDown(mouseAt(c.getLogoHit(), { 5.0f, 5.0f }));
        ASSERT_TRUE(about.isVisible());
        // Above every other visible child (the tooltip window stays always-on-top but hidden).
        for (auto* child : c.getChildren())
            if (child != &about && child->isVisible())
                EXPECT_LT(c.getIndexOfChildComponent(child), c.getIndexOfChildComponent(&about));
    };

    open();
    click(about.getCloseButton());
    EXPECT_FALSE(about.isVisible());

    // Keys the panel refuses return false, which lets JUCE offer them to other components. The
    // panel has to stay open through all three, so that the plain Escape at the end is what closes
    // it.
    open();
    EXPECT_FALSE(about.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(about.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(about.keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(about.isVisible());
    EXPECT_TRUE(about.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(about.isVisible());

    // The card is (290, 203, 380, 320): clicks inside keep it, one pixel outside closes it.
    EXPECT_EQ(about.getCardArea(), juce::Rectangle<int>(290, 203, 380, 320));
    // Right and bottom edges are exclusive: 290 + 380 = 670 and 203 + 320 = 523, so (669, 522) is
    // the last pixel inside, while x = 670 or y = 523 is already outside.
    const juce::Point<float> inside[] = { { 290, 203 }, { 669, 522 }, { 480, 250 } };
    const juce::Point<float> outside[] = { { 289, 300 }, { 670, 300 }, { 480, 202 }, { 480, 523 }, { 5, 5 } };
    for (auto p : inside)
    {
        // A press inside leaves the panel up, so from the second point on this presses the logo
        // with the panel already open, and it must stay open.
        open();
        about.mouseDown(mouseAt(about, p));
        EXPECT_TRUE(about.isVisible()) << p.toString();
    }
    for (auto p : outside)
    {
        open();
        about.mouseDown(mouseAt(about, p));
        EXPECT_FALSE(about.isVisible()) << p.toString();
    }
}

TEST_F(EditorFixture, AboutPanelLayoutAndTexts)
{
    openEditor();
    auto& about = content().getAboutPanel();
    // Link and button share the card's centre line: 314 + 332 / 2 and 425 + 110 / 2 both give 480,
    // the middle of 290 to 670.
    EXPECT_EQ(about.getLink().getBounds(), juce::Rectangle<int>(314, 429, 332, 28));
    EXPECT_EQ(about.getCloseButton().getBounds(), juce::Rectangle<int>(425, 465, 110, 30));
    EXPECT_EQ(about.getCloseButton().getButtonText(), "Close");
    EXPECT_EQ(AboutPanel::getVersionText(), "Version " JucePlugin_VersionString);

    const auto page = WebAddress::productPage();
    EXPECT_EQ(about.getLink().getButtonText(), page.shown);
    EXPECT_EQ(about.getLink().getURL().toString(false), page.opened);
    EXPECT_EQ(about.getLink().getTooltip(), page.opened);
    EXPECT_TRUE(page.opened.startsWith("https://"));
    EXPECT_TRUE(page.opened.endsWith("/zuk/"));
    EXPECT_TRUE(about.getMakerLogo().isValid());

    // A standalone processor reports no plug-in format, so only the date shows.
    const std::regex date("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}");
    // regex_match has to cover the whole text. A one-digit day is padded with a space, as __DATE__
    // writes it, and a leading zero fails.
    EXPECT_TRUE(std::regex_match(AboutPanel::getBuildDate().toStdString(), date)) << AboutPanel::getBuildDate();
    EXPECT_EQ(about.getInfoText(), "built " + AboutPanel::getBuildDate());
    AboutPanel vst3({}, "VST3");
    // The separator lies outside ASCII, which a juce::String made from a plain char pointer does
    // not expect, so the bytes are marked as UTF-8.
    EXPECT_EQ(vst3.getInfoText(),
              juce::String(juce::CharPointer_UTF8("VST3  \xc2\xb7  built ")) + AboutPanel::getBuildDate());
    AboutPanel none({}, {});
    EXPECT_EQ(none.getInfoText(), "built " + AboutPanel::getBuildDate());
}

TEST(WebAddress, ShownWithoutSchemeOpenedOverHttpsWithTrailingSlash)
{
    struct Case
    {
        const char* setting;
        const char* shown;
        const char* opened;
    };
    // The cases cover a missing scheme, http raised to https, and a trailing slash that is neither
    // doubled when opened nor kept when shown.
    const Case cases[] = {
        { "https://example.com/zuk", "example.com/zuk", "https://example.com/zuk/" },
        { "https://example.com/zuk/", "example.com/zuk", "https://example.com/zuk/" },
        { "http://example.com/plugins/", "example.com/plugins", "https://example.com/plugins/" },
        { "example.com/plugins", "example.com/plugins", "https://example.com/plugins/" },
    };
    for (const auto& k : cases)
    {
        const auto a = WebAddress::fromSetting(k.setting);
        EXPECT_EQ(a.shown, k.shown) << k.setting;
        EXPECT_EQ(a.opened, k.opened) << k.setting;
    }
}

TEST_F(EditorFixture, BrandOpensThePluginsPageOnlyOnAPlainClickInside)
{
    openEditor();
    auto& brand = content().getBrand();
    EXPECT_TRUE(brand.getLogo().isValid());
    EXPECT_EQ(brand.getTooltip(), WebAddress::makerPluginsPage().shown);
    EXPECT_EQ(brand.getTitle(), "Brellow Studios website");

    juce::StringArray opened;
    // Replaces the opening of a page with a recorder, so no browser starts. It holds the list by
    // reference and may run only while this test body does.
    brand.openPage = [&](const juce::URL& u) { opened.add(u.toString(false)); };
    brand.mouseUp(mouseAt(brand, { 30.0f, 10.0f }));
    brand.mouseUp(mouseAt(brand, { 30.0f, 10.0f }, true)); // dragged
    brand.mouseUp(mouseAt(brand, { 130.0f, 10.0f }));      // released outside
    brand.mouseUp(mouseAt(brand, { 119.0f, 10.0f }));      // right edge is outside
    // Of the four releases only the first counts. The assertion stops the test before opened[0] is
    // read if the number differs.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], WebAddress::makerPluginsPage().opened);
    EXPECT_TRUE(opened[0].endsWith("/plugins/"));
}
