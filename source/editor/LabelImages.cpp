/*
 * Finds embedded pictures by name, decodes them and draws them from copies scaled to the
 * device-pixel size. drawLabelImage takes a decoded picture from getLabelImage and hands it to
 * drawImageCrisp, which finds or makes the scaled copy. Both caches and the replaceable lookup sit
 * in one shared static object without a lock, so these calls belong on one thread.
 */
#include "LabelImages.h"
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#if ZUK_HAS_IMAGES
#include "BinaryData.h"
#endif

using namespace juce;

namespace
{
// In a build without ZUK_HAS_IMAGES each name counts as missing, so callers get null images
// instead of a link error.
const char* embeddedResource(const char* name, int& size)
{
#if ZUK_HAS_IMAGES
    return BinaryData::getNamedResource(name, size);
#else
    size = 0;
    juce::ignoreUnused(name);
    return nullptr;
#endif
}

struct Caches
{
    LabelImageCache::ResourceLookup lookup;
    std::map<String, Image> labels;

    // Keyed on the shared pixel data; each entry keeps its source alive, so an
    // address can never be reused by a different picture while it is cached.
    using Key = std::tuple<const ImagePixelData*, int, int>;
    struct Entry
    {
        Image source;
        Image scaled;
    };
    std::map<Key, Entry> scaled;
};

Caches& caches()
{
    static Caches c; // thread-safe creation; used from the message thread only
    return c;
}

Caches::Key keyFor(const Image& image, int w, int h) { return { image.getPixelData(), w, h }; }
} // namespace

// The reference points into the map. It survives later insertions but not
// LabelImageCache::clear(), so don't hold it across a change of lookup.
const Image& getLabelImage(const String& name)
{
    auto& c = caches();
    const String key = name.toLowerCase();
    if (auto it = c.labels.find(key); it != c.labels.end())
        return it->second;

    // "Punch" is cached under "punch" and looked up as "punch_png".
    const String resourceName = key + "_png";
    return c.labels.emplace(key, loadEmbeddedImage(resourceName.toRawUTF8())).first->second;
}

const char* findEmbeddedResource(const char* resourceName, int& size)
{
    // Reset first, so a lookup that leaves size alone on failure cannot pass on an old value.
    size = 0;
    auto& c = caches();
    const char* data = c.lookup ? c.lookup(resourceName, size) : embeddedResource(resourceName, size);
    return data != nullptr && size > 0 ? data : nullptr;
}

Image loadEmbeddedImage(const char* resourceName)
{
    int size = 0;
    const char* data = findEmbeddedResource(resourceName, size);
    // Fewer than 5 bytes cannot be any image format.
    if (data == nullptr || size < 5)
        return {};
    return ImageFileFormat::loadFrom(data, (size_t) size);
}

// Each source pixel counts by the share of the output pixel it covers. Going from 5 columns to 2,
// sx is 2.5: output 0 takes columns 0 and 1 at weight 0.4 each and half of column 2 at 0.2, which
// adds up to 1.
Image downscaleAreaAverage(const Image& source, int width, int height)
{
    width = jmax(1, width);
    height = jmax(1, height);
    Image out(Image::ARGB, width, height, true);
    if (!source.isValid())
        return out;

    // Both passes address pixels as PixelARGB, so other formats are converted first.
    const Image src = source.convertedToFormat(Image::ARGB);
    const int SW = src.getWidth(), SH = src.getHeight();
    const Image::BitmapData in(src, Image::BitmapData::readOnly);

    // Horizontal pass: SH rows x width columns x 4 channels (A, R, G, B).
    std::vector<float> rows((size_t) SH * (size_t) width * 4, 0.0f);
    const double sx = (double) SW / (double) width;
    for (int y = 0; y < SH; ++y)
    {
        for (int j = 0; j < width; ++j)
        {
            const double a = j * sx, b = (j + 1) * sx;
            float* acc = &rows[((size_t) y * (size_t) width + (size_t) j) * 4];
            // The test against SW stops rounding in (j + 1) * sx from reading past the last
            // column.
            for (int k = (int) std::floor(a); k < b && k < SW; ++k)
            {
                const double wgt = (std::min((double) k + 1.0, b) - std::max((double) k, a)) / sx;
                const auto* p = reinterpret_cast<const PixelARGB*>(in.getPixelPointer(k, y));
                acc[0] += (float) (p->getAlpha() * wgt);
                acc[1] += (float) (p->getRed() * wgt);
                acc[2] += (float) (p->getGreen() * wgt);
                acc[3] += (float) (p->getBlue() * wgt);
            }
        }
    }

    // Vertical pass straight into the output pixels.
    const Image::BitmapData dst(out, Image::BitmapData::writeOnly);
    const double sy = (double) SH / (double) height;
    for (int i = 0; i < height; ++i)
    {
        const double a = i * sy, b = (i + 1) * sy;
        for (int j = 0; j < width; ++j)
        {
            double sum[4] = { 0.0, 0.0, 0.0, 0.0 };
            for (int k = (int) std::floor(a); k < b && k < SH; ++k)
            {
                const double wgt = (std::min((double) k + 1.0, b) - std::max((double) k, a)) / sy;
                const float* v = &rows[((size_t) k * (size_t) width + (size_t) j) * 4];
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += v[ch] * wgt;
            }
            uint8 c[4];
            for (int ch = 0; ch < 4; ++ch)
                c[ch] = (uint8) jlimit(0.0, 255.0, std::nearbyint(sum[ch])); // ties to even
            // The averages are already premultiplied, so they are stored as they are;
            // premultiplying again would darken soft edges.
            reinterpret_cast<PixelARGB*>(dst.getPixelPointer(j, i))->setARGB(c[0], c[1], c[2], c[3]);
        }
    }
    return out;
}

void drawImageCrisp(Graphics& g, const Image& image, Rectangle<float> area, float opacity, Point<float> origin)
{
    // Written as a negated "greater than" so that a NaN size is turned away too.
    if (!image.isValid() || !(area.getWidth() > 0.0f) || !(area.getHeight() > 0.0f))
        return;

    // The lower limit keeps the divisions by d below well defined.
    const float d = jmax(0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = jmax(1, roundToInt(area.getWidth() * d));
    const int ph = jmax(1, roundToInt(area.getHeight() * d));

    auto& cache = caches().scaled;
    // Each new window scale adds entries, so the whole cache is dropped once it holds more than
    // the limit. This must happen before the find, as clearing would invalidate the iterator.
    if (cache.size() > LabelImageCache::maxScaledEntries)
        cache.clear();

    const auto key = keyFor(image, pw, ph);
    auto it = cache.find(key);
    if (it == cache.end())
    {
        // Area averaging is for shrinking; if either side has to grow, JUCE's resampling takes
        // over.
        Image copy = (image.getWidth() >= pw && image.getHeight() >= ph)
            ? downscaleAreaAverage(image, pw, ph)
            : image.rescaled(pw, ph, Graphics::highResamplingQuality);
        it = cache.emplace(key, Caches::Entry { image, copy }).first;
    }

    // Place the copy on whole device pixels so it is drawn 1:1.
    const float x = std::round((origin.x + area.getX()) * d) / d - origin.x;
    // With d = 1.5 and origin.y = 0, a y of 10.3 is 15.45 device pixels, which rounds to 15 and
    // comes back as 10.0.
    const float y = std::round((origin.y + area.getY()) * d) / d - origin.y;
    // The size comes from the rounded pixel counts, not from area, so the copy is not stretched
    // again.
    const Rectangle<float> target(x, y, (float) pw / d, (float) ph / d);

    Graphics::ScopedSaveState save(g);
    g.setImageResamplingQuality(Graphics::highResamplingQuality);
    g.setOpacity(opacity);
    if (!g.isClipEmpty())
        g.drawImage(it->second.scaled, target, RectanglePlacement::stretchToFit);
}

float drawLabelImage(Graphics& g, const String& name, Rectangle<float> area, float height, bool alignLeft,
                     float opacity, Point<float> origin)
{
    const Image& image = getLabelImage(name);
    if (!image.isValid())
        return 0.0f;

    // The width follows the picture's proportions: 200 x 50 drawn 10 high is 40 wide. It is not
    // limited to the width of area.
    const float width = (float) image.getWidth() * height / (float) image.getHeight();
    const float x = alignLeft ? area.getX() : area.getX() + area.getWidth() / 2.0f - width / 2.0f;
    const float y = area.getY() + area.getHeight() / 2.0f - height / 2.0f;

    Graphics::ScopedSaveState save(g);
    drawImageCrisp(g, image, { x, y, width, height }, opacity, origin);
    return width;
}

namespace LabelImageCache
{
void setResourceLookup(ResourceLookup lookup)
{
    caches().lookup = std::move(lookup);
    // Cached pictures and cached failures came from the previous lookup and would otherwise hide
    // the new one.
    clear();
}

void clear()
{
    caches().labels.clear();
    caches().scaled.clear();
}

size_t scaledEntryCount() { return caches().scaled.size(); }

bool hasScaledCopy(const Image& image, int deviceWidth, int deviceHeight)
{
    // The sizes must be the rounded device pixels drawImageCrisp uses, since they are part of the
    // key.
    return caches().scaled.count(keyFor(image, deviceWidth, deviceHeight)) != 0;
}
} // namespace LabelImageCache
