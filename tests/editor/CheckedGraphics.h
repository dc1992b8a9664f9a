#pragma once
// A graphics context for the paint tests: it renders into an image as the
// software renderer does and records what a paint hands it, so a test can
// tell that no coordinate was NaN or infinite and that every saved state was
// restored.
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <cmath>

namespace painttest
{
class CheckedContext : public juce::LowLevelGraphicsContext
{
public:
    explicit CheckedContext(const juce::Image& image) : inner(image) {}

    int nonFinite = 0;  // shapes, rectangles, lines, transforms or fills with a NaN or infinite value
    int depth = 0;      // states saved and not yet restored
    int unbalanced = 0; // restores without a save

    bool isVectorDevice() const override { return inner.isVectorDevice(); }
    void setOrigin(juce::Point<int> p) override { inner.setOrigin(p); }
    void addTransform(const juce::AffineTransform& t) override
    {
        check(t);
        inner.addTransform(t);
    }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle(const juce::Rectangle<int>& r) override { return inner.clipToRectangle(r); }
    bool clipToRectangleList(const juce::RectangleList<int>& r) override { return inner.clipToRectangleList(r); }
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { inner.excludeClipRectangle(r); }
    void clipToPath(const juce::Path& p, const juce::AffineTransform& t) override
    {
        check(p);
        check(t);
        inner.clipToPath(p, t);
    }
    void clipToImageAlpha(const juce::Image& image, const juce::AffineTransform& t) override
    {
        check(t);
        inner.clipToImageAlpha(image, t);
    }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects(r); }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }
    void saveState() override
    {
        ++depth;
        inner.saveState();
    }
    void restoreState() override
    {
        depth > 0 ? --depth : ++unbalanced;
        inner.restoreState();
    }
    void beginTransparencyLayer(float opacity) override
    {
        check(opacity);
        ++depth;
        inner.beginTransparencyLayer(opacity);
    }
    void endTransparencyLayer() override
    {
        depth > 0 ? --depth : ++unbalanced;
        inner.endTransparencyLayer();
    }
    void setFill(const juce::FillType& fill) override
    {
        if (fill.isGradient())
        {
            check(fill.gradient->point1.x), check(fill.gradient->point1.y);
            check(fill.gradient->point2.x), check(fill.gradient->point2.y);
        }
        check(fill.transform);
        inner.setFill(fill);
    }
    void setOpacity(float opacity) override
    {
        check(opacity);
        inner.setOpacity(opacity);
    }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality(q); }
    void fillRect(const juce::Rectangle<int>& r, bool replaceExistingContents) override
    {
        inner.fillRect(r, replaceExistingContents);
    }
    void fillRect(const juce::Rectangle<float>& r) override
    {
        check(r);
        inner.fillRect(r);
    }
    void fillRectList(const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            check(r);
        inner.fillRectList(list);
    }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override
    {
        check(p);
        check(t);
        inner.fillPath(p, t);
    }
    void drawImage(const juce::Image& image, const juce::AffineTransform& t) override
    {
        check(t);
        inner.drawImage(image, t);
    }
    void drawLine(const juce::Line<float>& line) override
    {
        check(line.getStartX()), check(line.getStartY()), check(line.getEndX()), check(line.getEndY());
        inner.drawLine(line);
    }
    void setFont(const juce::Font& font) override { inner.setFont(font); }
    const juce::Font& getFont() override { return inner.getFont(); }
    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        check(t);
        inner.drawGlyph(glyphNumber, t);
    }

private:
    void check(float v) noexcept { nonFinite += std::isfinite(v) ? 0 : 1; }
    void check(const juce::Rectangle<float>& r) noexcept
    {
        check(r.getX()), check(r.getY()), check(r.getWidth()), check(r.getHeight());
    }
    void check(const juce::AffineTransform& t) noexcept
    {
        for (float v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            check(v);
    }
    void check(const juce::Path& p)
    {
        for (juce::Path::Iterator it(p); it.next();)
            for (float v : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
                check(v);
    }

    juce::LowLevelGraphicsSoftwareRenderer inner;
};

// Every pixel of `image` outside `area` still fully transparent.
inline bool nothingOutside(const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!area.contains(x, y) && image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// Some pixel of `image` inside `area` not fully transparent.
inline bool somethingInside(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return true;
    return false;
}

// Paints a view of `size` into an image with a margin round it and checks
// what no paint may do: hand over non-finite geometry, leave a saved state
// unrestored or draw outside the view; and that any area shows something.
template <typename Paint>
void expectCleanPaint(juce::Point<int> size, Paint&& paint)
{
    constexpr int margin = 8;
    juce::Image image(juce::Image::ARGB, size.x + 2 * margin, size.y + 2 * margin, true);
    CheckedContext context(image);
    {
        juce::Graphics g(context);
        g.setOrigin({ margin, margin });
        paint(g);
    }
    EXPECT_EQ(context.nonFinite, 0);
    EXPECT_EQ(context.depth, 0);
    EXPECT_EQ(context.unbalanced, 0);
    const juce::Rectangle<int> bounds(margin, margin, size.x, size.y);
    EXPECT_TRUE(nothingOutside(image, bounds));
    EXPECT_EQ(somethingInside(image, bounds), !bounds.isEmpty());
}
} // namespace painttest
