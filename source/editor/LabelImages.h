#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Caption pictures: small embedded PNGs of capital lettering, looked up by the
// caption's name, decoded once and drawn through a cache of copies pre-scaled
// to the exact device-pixel size, so they stay sharp at any window scale.

// The cached picture for a caption name (case-insensitive); a null image when
// there is no usable resource. Failed lookups are cached too.
const juce::Image& getLabelImage(const juce::String& name);

// Draws image stretched into area at the given opacity, from a copy scaled to
// the device pixels it covers and placed on whole device pixels. origin is the
// position of the context's origin relative to the pixel grid (the component's
// position in its parent when drawing inside a child), else (0, 0).
void drawImageCrisp(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, float opacity,
                    juce::Point<float> origin = {});

// Draws the caption picture of name, height pixels high, vertically centred in
// area and either left-aligned or centred. Returns the drawn width, 0 when
// there is no picture.
float drawLabelImage(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, float height,
                     bool alignLeft, float opacity, juce::Point<float> origin = {});

// Exact area-average reduction (separable, on the stored premultiplied ARGB
// values) into a new ARGB image of width x height.
juce::Image downscaleAreaAverage(const juce::Image& source, int width, int height);

// An embedded resource by name ("logo_png"): its data and size, or nullptr.
// Goes through the same lookup as the caption pictures.
const char* findEmbeddedResource(const char* resourceName, int& dataSize);

// Decodes an embedded picture by resource name; a null image if it is missing
// or does not decode.
juce::Image loadEmbeddedImage(const char* resourceName);

namespace LabelImageCache
{
// Resource lookup by name ("punch_png"): data and its size, or nullptr.
using ResourceLookup = std::function<const char*(const char* resourceName, int& dataSize)>;

// Replaces the resource lookup (tests use this to simulate missing or broken
// resources); an empty function restores the embedded resources. Empties both caches.
void setResourceLookup(ResourceLookup lookup);

// Empties both caches.
void clear();

// Number of pre-scaled copies currently cached.
size_t scaledEntryCount();

// Whether a pre-scaled copy of image at the given device size is cached.
bool hasScaledCopy(const juce::Image& image, int deviceWidth, int deviceHeight);

// The cache's entry count above which a draw empties it.
constexpr size_t maxScaledEntries = 200;
} // namespace LabelImageCache
