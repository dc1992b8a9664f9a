/*
 * Keeps a rendered picture at device resolution so that later paints only copy it. place() finds
 * the device pixels an area covers and compares scale, area, sub-pixel offset and key with those
 * of the last drawing; on a difference it makes a new image and transform. The draw() template
 * then paints into that image, calls trim() and clears needsRedraw before blit(), so place() has
 * to run first in each cached draw.
 */
#include "CachedLayer.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<bool> straight { false };
}

void CachedLayer::setDrawingStraight(bool s) noexcept { straight.store(s); }

bool CachedLayer::drawsStraight() noexcept { return straight.load(std::memory_order_relaxed); }

bool CachedLayer::place(juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key, juce::Point<float> origin)
{
    // Returning here leaves needsRedraw as it is, so a pending redraw waits for the next visible
    // paint.
    if (area.isEmpty() || g.isClipEmpty() || !g.clipRegionIntersects(area))
        return false;

    // The lower bound keeps the scale above zero, since blit() divides by it.
    const float d = juce::jmax(0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const float x0 = (origin.x + (float) area.getX()) * d;
    const float y0 = (origin.y + (float) area.getY()) * d;
    const float x1 = (origin.x + (float) area.getRight()) * d;
    const float y1 = (origin.y + (float) area.getBottom()) * d;
    // Rounding outwards covers partly touched pixels: with d = 1.5 and x from 7 to 107, x0 = 10.5
    // and x1 = 160.5, so ix = 10, pw = 151 and the offset is 0.5.
    const int ix = (int) std::floor(x0), iy = (int) std::floor(y0);
    const int pw = juce::jmax(1, (int) std::ceil(x1) - ix);
    const int ph = juce::jmax(1, (int) std::ceil(y1) - iy);
    const juce::Point<float> offset(x0 - (float) ix, y0 - (float) iy);

    if (d != scale || area != drawnArea || offset != gridOffset || key != drawnKey || !image.isValid())
    {
        scale = d;
        drawnArea = area;
        gridOffset = offset;
        drawnKey = key;
        needsRedraw = true;
    }
    // Set even without a redraw: when origin moves by whole device pixels the offset stays equal,
    // and the existing image only needs a new place.
    devicePosition = { ix, iy };

    if (needsRedraw)
    {
        // A new image each time: copies handed out by getImage keep the old picture.
        image = juce::Image(ground.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, pw, ph, true);
        // Area coordinates to the image's pixels: the context's own scale,
        // with the area's fraction of a device pixel kept.
        layerTransform = juce::AffineTransform::translation((float) -area.getX(), (float) -area.getY())
                             .scaled(d)
                             .translated(offset.x, offset.y);
    }
    return true;
}

void CachedLayer::trim()
{
    drawnPart = image;
    drawnPartPosition = {};
    if (!image.hasAlphaChannel())
        return;

    // Rows and columns where some pixel is not fully transparent.
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    // The start values lie outside the image, so the first visible pixel replaces them, and right
    // stays -1 if there is none.
    int left = data.width, right = -1, top = data.height, bottom = -1;
    for (int y = 0; y < data.height; ++y)
    {
        const auto* row = data.getLinePointer(y);
        int first = -1, last = -1;
        for (int x = 0; x < data.width; ++x)
            if (reinterpret_cast<const juce::PixelARGB*>(row + x * data.pixelStride)->getAlpha() != 0)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        left = juce::jmin(left, first);
        right = juce::jmax(right, last);
        top = juce::jmin(top, y);
        bottom = y;
    }
    // An invalid drawnPart makes blit() return at once for an empty picture.
    if (right < 0)
    {
        drawnPart = {};
        return;
    }
    const juce::Rectangle<int> part(left, top, right - left + 1, bottom - top + 1);
    if (part != image.getBounds())
    {
        drawnPart = image.getClippedImage(part);
        drawnPartPosition = part.getPosition();
    }
}

void CachedLayer::blit(juce::Graphics& g, juce::Point<float> origin) const
{
    if (!drawnPart.isValid())
        return;

    // Image pixels onto device pixels one to one; the low quality setting
    // makes the renderer round the (float) placement to whole pixels and copy.
    juce::Graphics::ScopedSaveState save(g);
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(image,
                           juce::AffineTransform::translation((float) devicePosition.x, (float) devicePosition.y)
                               .scaled(1.0f / scale)
                               .translated(-origin.x, -origin.y));
}
