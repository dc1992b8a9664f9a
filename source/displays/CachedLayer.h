#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// A part of a picture that rarely changes (panels, grids, captions), drawn
// once into an image at the device pixel size it covers and copied 1:1 on
// every paint after that, so a frame costs a blit instead of filling edge
// tables and gradients again.
//
// The image is redrawn when the device scale, the area, the area's offset
// from the device pixel grid or the owner's key (a summary of what the layer
// shows) changes, or after invalidate(). It is drawn with the same transform
// the context would have used, offset by whole device pixels only, so the
// picture is the one drawing directly would give, sharp at any window size.
class CachedLayer
{
public:
    // Draws the layer over area (in g's coordinates), calling paintLayer(Graphics&)
    // with a context in those same coordinates when the image must be redrawn.
    // origin is where g's origin lies relative to the device pixel grid, in
    // g's units (the component's position in its parent when the context is
    // the parent's, as for drawImageCrisp), else (0, 0).
    template <typename PaintFunction>
    void draw(juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key, PaintFunction&& paintLayer,
              juce::Point<float> origin = {})
    {
        if (drawsStraight())
        {
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(area);
            if (ground.isOpaque())
                g.fillAll(ground);
            paintLayer(g);
            return;
        }
        if (!place(g, area, key, origin))
            return;
        if (needsRedraw)
        {
            {
                juce::Graphics layer(image);
                if (ground.isOpaque())
                    layer.fillAll(ground);
                layer.addTransform(layerTransform);
                paintLayer(layer);
            }
            trim();
            needsRedraw = false;
        }
        blit(g, origin);
    }

    // The next draw redraws the image.
    void invalidate() noexcept { needsRedraw = true; }

    // The colour the layer always lies on, when its area shows nothing else
    // under it: the image is then opaque, starts from that colour and is
    // copied rather than blended, which is much cheaper per pixel.
    void setGround(juce::Colour opaqueColour) noexcept
    {
        ground = opaqueColour;
        needsRedraw = true;
    }

    // The image as last drawn, at the device pixel size of its area.
    const juce::Image& getImage() const noexcept { return image; }

    // Every layer draws straight into the context instead (the picture the
    // images must reproduce); for comparing the two.
    static void setDrawingStraight(bool straight) noexcept;
    static bool drawsStraight() noexcept;

private:
    // Works out the device pixels the area covers; false when there is nothing to draw.
    bool place(juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key, juce::Point<float> origin);
    void trim();
    void blit(juce::Graphics& g, juce::Point<float> origin) const;

    juce::Image image;
    juce::Colour ground { 0x00000000u };
    // The part of a translucent image with anything in it, the only part blitted.
    juce::Image drawnPart;
    juce::Point<int> drawnPartPosition;
    juce::AffineTransform layerTransform;
    bool needsRedraw = true;

    // What the image was drawn for.
    float scale = 0.0f;
    juce::Rectangle<int> drawnArea;
    juce::Point<float> gridOffset; // the area's offset from whole device pixels
    juce::Point<int> devicePosition;
    std::uint64_t drawnKey = 0;
};
