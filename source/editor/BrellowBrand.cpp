/*
 * Shows a logo as a clickable link that brightens under the mouse, with an optional divider line
 * at its left, and opens a web page on a plain click.
 */
#include "BrellowBrand.h"
#include "LabelImages.h"
#include "WebAddress.h"

using namespace juce;

BrellowBrand::BrellowBrand(const void* pngData, size_t dataSize, bool divider) : showDivider(divider)
{
    if (pngData != nullptr && dataSize > 0)
        logo = ImageFileFormat::loadFrom(pngData, dataSize);
    setMouseCursor(MouseCursor::PointingHandCursor);
    setTooltip(WebAddress::makerPluginsPage().shown);
    setTitle("Brellow Studios website");
    setRepaintsOnMouseActivity(true);
}

void BrellowBrand::paint(Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    float x0 = 0.0f;
    if (showDivider)
    {
        const float f = jmin(h, 24.0f);
        g.setColour(Colours::white.withAlpha((uint8) 64));
        g.fillRect(Rectangle<float>(0.0f, h / 2.0f - f / 2.0f, 1.0f, f));
        // Capped at the width, so the box for the logo cannot get a negative width in a very
        // narrow component.
        x0 = jmin(16.0f, w);
    }

    if (logo.isValid())
    {
        const auto box = Rectangle<float>(x0, 0.0f, w - x0, h);
        const auto area = RectanglePlacement(RectanglePlacement::centred).appliedTo(logo.getBounds().toFloat(), box);
        drawImageCrisp(g, logo, area, isMouseOver() ? 0.95f : 0.65f, getPosition().toFloat());
    }
}

void BrellowBrand::mouseUp(const MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    // JUCE also delivers the release when the pointer has left the component, so the position is
    // tested here.
    if (e.x >= 0 && e.y >= 0 && e.x < getWidth() && e.y < getHeight() && openPage)
        openPage(URL(WebAddress::makerPluginsPage().opened));
}
