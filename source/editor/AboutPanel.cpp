/*
 * Shows an about card over a dimmed background, with logos, version, build details, a link and a
 * close button. The panel starts hidden and is reused: the button, a click beside the card and a
 * plain Escape each just hide it. resized places the card and the two child controls, and paint
 * and mouseDown both rely on the card area it stored.
 */
#include "AboutPanel.h"
#include "LabelImages.h"
#include "Tooltips.h"
#include "WebAddress.h"
#include "ZukLook.h"

using namespace juce;

namespace
{

// Takes the next row of the given height from the top of area.
Rectangle<int> takeRow(Rectangle<int>& area, int height) { return area.removeFromTop(jmin(height, area.getHeight())); }
} // namespace

AboutPanel::AboutPanel(const Image& productLogo, const String& wrapper)
    : logo(productLogo), makerLogo(loadEmbeddedImage("brellow_stacked_png")), wrapperName(wrapper)
{
    const auto page = WebAddress::productPage();
    link.setButtonText(page.shown);
    link.setURL(URL(page.opened));
    // The false keeps the font at 15 px instead of fitting it to the link's height.
    link.setFont(Font(15.0f, Font::plain), false, Justification::centred);
    link.setColour(HyperlinkButton::textColourId, accentColour);
    link.setTooltip(page.opened);
    addAndMakeVisible(link);

    closeButton.setButtonText("Close");
    closeButton.setTooltip(Tooltips::forControl("aboutClose"));
    closeButton.onClick = [this] { setVisible(false); };
    addAndMakeVisible(closeButton);

    // This only allows keyboard focus and does not take it; Escape reaches keyPressed while the
    // panel or one of its children has the focus.
    setWantsKeyboardFocus(true);
    setVisible(false);
}

String AboutPanel::getVersionText() { return "Version " + String(JucePlugin_VersionString); }

// The date is that of this source's last compilation, so an incremental build that skips it keeps
// the older date.
String AboutPanel::getBuildDate()
{
    return __DATE__; // "Mmm dd yyyy", the day padded with a space: "Dec  5 2026"
}

String AboutPanel::getInfoText() const
{
    const String built = "built " + getBuildDate();
    if (wrapperName.isEmpty())
        return built;
    // The two bytes are the UTF-8 form of a middle dot; CharPointer_UTF8 is needed because a plain
    // char string is taken as ASCII.
    return wrapperName + "  " + String(CharPointer_UTF8("\xc2\xb7")) + "  " + built;
}

void AboutPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The rows in paint end 204 px below the card's top, at H / 2 + 44, which leaves the link at H
    // / 2 + 66 clear. Taller rows need these offsets moved as well.
    cardArea = { W / 2 - 190, H / 2 - 160, 380, 320 };
    link.setBounds(cardArea.getX() + 24, H / 2 + 66, 332, 28);
    closeButton.setBounds(cardArea.getX() + 135, H / 2 + 102, 110, 30);
}

void AboutPanel::paint(Graphics& g)
{
    g.fillAll(Colours::black.withAlpha((uint8) 158));
    drawPanel(g, cardArea.toFloat());

    auto inner = Rectangle<int>(cardArea.getX() + 24, cardArea.getY() + 20, jmax(0, cardArea.getWidth() - 48),
                                jmax(0, cardArea.getHeight() - 40));

    const auto logoRow = takeRow(inner, 60);
    if (logo.isValid())
    {
        const float h = 44.0f;
        // Width follows from the fixed height and the image's proportions: a 440 x 88 logo is
        // drawn 220 px wide.
        const float w = (float) logo.getWidth() * h / (float) logo.getHeight();
        drawImageCrisp(g, logo, { (float) cardArea.getCentreX() - w / 2.0f, (float) logoRow.getY(), w, h }, 1.0f);
    }

    const auto versionRow = takeRow(inner, 30);
    g.setColour(brightTextColour);
    g.setFont(Font(22.0f, Font::bold));
    g.drawText(getVersionText(), versionRow, Justification::centred, true);

    const auto makerRow = takeRow(inner, 72);
    if (makerLogo.isValid())
    {
        const auto box = Rectangle<int>(inner.getX() + (inner.getWidth() - 90) / 2,
                                        makerRow.getY() + (makerRow.getHeight() - 58) / 2, 90, 58);
        // Fits the logo into the 90 x 58 box with its proportions kept, centred along the spare
        // side.
        const auto area =
            RectanglePlacement(RectanglePlacement::centred).appliedTo(makerLogo.getBounds().toFloat(), box.toFloat());
        drawImageCrisp(g, makerLogo, area, 0.85f);
    }

    const auto infoRow = takeRow(inner, 22);
    g.setColour(dimTextColour);
    g.setFont(Font(12.0f, Font::plain));
    g.drawText(getInfoText(), infoRow, Justification::centred, true);
}

// Clicks on the card's own surface do nothing; those on the link or button go to these children
// instead.
void AboutPanel::mouseDown(const MouseEvent& e)
{
    if (!cardArea.contains(e.x, e.y))
        setVisible(false);
}

bool AboutPanel::keyPressed(const KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        setVisible(false);
        return true;
    }
    // Other keys are reported as unused so that parent components can still handle them.
    return false;
}
