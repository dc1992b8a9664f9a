/*
 * Tests how embedded caption and logo pictures are looked up, cached, scaled and drawn. A name
 * leads to a decoded picture that is kept, and drawing adds a copy resampled to the exact device
 * pixel size, kept in a second cache. Tests swap in their own resource lookup to count calls or
 * supply bad data, then inspect the caches directly. The area-average reduction is checked
 * separately against values worked out by hand.
 */
#include "EditorTestSupport.h"
#include "LabelImages.h"
#include <map>
#include <string>

using namespace juce;

namespace
{
// Restores the embedded resources and empty caches around each test.
struct LabelImages : ::testing::Test
{
    // The lookup and caches are static, hence shared by all tests in the process. Resetting on
    // both sides keeps one test's pictures out of the next and drops lookups that refer to a
    // finished test's locals.
    void SetUp() override { LabelImageCache::setResourceLookup({}); }
    void TearDown() override { LabelImageCache::setResourceLookup({}); }
};

// Draws name height pixels high at the given device scale into a scratch image.
void drawAtScale(const String& name, float height, float scale, Rectangle<float> area = { 4, 4, 200, 20 })
{
    // Large enough for the default area at scale 3, whose far corner then falls at 612 x 72.
    Image target(Image::ARGB, 1000, 300, true);
    Graphics g(target);
    // The scale reaches the drawing code only through the context, so the code has to ask the
    // context for it to find the device size.
    g.addTransform(AffineTransform::scale(scale));
    drawLabelImage(g, name, area, height, false, 1.0f);
}
} // namespace

TEST_F(LabelImages, EveryCaptionPictureHasItsSize)
{
    const std::map<std::string, std::pair<int, int>> sizes = {
        { "air", { 139, 58 } },   { "body", { 225, 60 } },  { "click", { 232, 60 } },  { "clip", { 174, 60 } },
        { "crack", { 274, 60 } }, { "drive", { 237, 58 } }, { "drums", { 283, 60 } },  { "glue", { 202, 60 } },
        { "hp", { 60, 33 } },     { "kick", { 188, 60 } },  { "lp", { 52, 33 } },      { "mix", { 145, 56 } },
        { "n1", { 15, 33 } },     { "n2", { 25, 34 } },     { "n3", { 25, 33 } },      { "out", { 92, 34 } },
        { "punch", { 271, 60 } }, { "snap", { 215, 60 } },  { "snare", { 263, 60 } },  { "sub", { 157, 60 } },
        { "tail", { 172, 58 } },  { "tight", { 233, 60 } }, { "weight", { 320, 60 } }, { "width", { 271, 58 } },
    };
    for (const auto& [name, size] : sizes)
    {
        const Image& image = getLabelImage(name);
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), size.first) << name;
        EXPECT_EQ(image.getHeight(), size.second) << name;
    }
    const std::pair<const char*, Rectangle<int>> logos[] = { { "logo_png", { 0, 0, 800, 198 } },
                                                             { "brellow_wide_png", { 0, 0, 720, 110 } },
                                                             { "brellow_stacked_png", { 0, 0, 400, 258 } } };
    // The logos are loaded by full resource name, whereas captions get "_png" appended. A picture
    // that failed to load has empty bounds, so this comparison catches that too.
    for (const auto& [name, bounds] : logos)
        EXPECT_EQ(loadEmbeddedImage(name).getBounds(), bounds) << name;
}

TEST_F(LabelImages, LookupIsCaseInsensitiveAndCachesFailures)
{
    std::map<std::string, int> lookups;
    LabelImageCache::setResourceLookup(
        [&](const char* name, int& size) -> const char*
        {
            ++lookups[name];
            size = 0;
            return nullptr;
        });
    EXPECT_FALSE(getLabelImage("Nothing").isValid());
    EXPECT_FALSE(getLabelImage("NOTHING").isValid());
    EXPECT_FALSE(getLabelImage("nothing").isValid());
    // Three spellings lead to a single lookup under the lower-case name, which shows that the
    // failure itself is remembered.
    EXPECT_EQ(lookups["nothing_png"], 1);
    EXPECT_EQ(lookups.size(), 1u);

    // Also empties the caches and drops the lambda that refers to the local map.
    LabelImageCache::setResourceLookup({});
    const Image& a = getLabelImage("Punch");
    const Image& b = getLabelImage("PUNCH");
    ASSERT_TRUE(a.isValid());
    // The same pixel address means one shared picture, not two equal ones decoded separately.
    EXPECT_EQ(a.getPixelData(), b.getPixelData());
}

TEST_F(LabelImages, ShortOrUndecodableResourcesGiveNullImages)
{
    // Static, because the lookup hands out bare pointers and its lambda captures nothing. The size
    // reported below is 4, leaving out the string's closing zero.
    static const char tiny[] = "\x89PNG";
    static const char text[] = "this is not a picture at all";
    LabelImageCache::setResourceLookup(
        [](const char* name, int& size) -> const char*
        {
            if (String(name) == "tiny_png")
            {
                size = 4;
                return tiny;
            }
            if (String(name) == "text_png")
            {
                size = (int) sizeof(text);
                return text;
            }
            size = 0;
            return nullptr;
        });
    EXPECT_FALSE(getLabelImage("tiny").isValid());
    EXPECT_FALSE(getLabelImage("text").isValid());
    Image target(Image::ARGB, 50, 50, true);
    Graphics g(target);
    // The returned 0 tells the caller that no width was used; no scaled entry may be left behind
    // either.
    EXPECT_EQ(drawLabelImage(g, "text", { 0, 0, 50, 50 }, 10.0f, false, 1.0f), 0.0f);
    EXPECT_EQ(LabelImageCache::scaledEntryCount(), 0u);
}

TEST_F(LabelImages, CachedCopiesHaveTheDevicePixelSize)
{
    const Image& punch = getLabelImage("punch");
    ASSERT_TRUE(punch.isValid());
    drawAtScale("punch", 10.0f, 1.0f);
    // "punch" is 271 x 60, so 10 high gives a width of 45.17, rounded to 45. At scale 2 it is
    // 90.33, rounded to 90, rather than twice the rounded width by design of the key.
    EXPECT_TRUE(LabelImageCache::hasScaledCopy(punch, 45, 10));
    drawAtScale("punch", 10.0f, 2.0f);
    EXPECT_TRUE(LabelImageCache::hasScaledCopy(punch, 90, 20));
    EXPECT_EQ(LabelImageCache::scaledEntryCount(), 2u);
    drawAtScale("Punch", 10.0f, 2.0f); // same picture, same size: no new copy
    EXPECT_EQ(LabelImageCache::scaledEntryCount(), 2u);

    // Enlarging: "n1" (15 x 33) 12 high at device scale 3 needs 36 device pixels.
    const Image& n1 = getLabelImage("n1");
    // 15 * 36 / 33 = 16.36, so the enlarged copy is 16 wide.
    drawAtScale("n1", 12.0f, 3.0f);
    EXPECT_TRUE(LabelImageCache::hasScaledCopy(n1, 16, 36));
}

TEST_F(LabelImages, ScaledCacheIsClearedAfter200Entries)
{
    const Image& sub = getLabelImage("sub");
    Image target(Image::ARGB, 40, 40, true);
    Graphics g(target);
    // Each width makes a new key. The limit is tested before an entry is added, so the cache may
    // reach 201; the next new size empties it and stores only itself.
    for (int i = 1; i <= 201; ++i)
        drawImageCrisp(g, sub, { 0.0f, 0.0f, (float) i, 10.0f }, 1.0f);
    EXPECT_EQ(LabelImageCache::scaledEntryCount(), 201u);
    drawImageCrisp(g, sub, { 0.0f, 0.0f, 5.0f, 5.0f }, 1.0f);
    EXPECT_EQ(LabelImageCache::scaledEntryCount(), 1u);
    EXPECT_TRUE(LabelImageCache::hasScaledCopy(sub, 5, 5));

    // An empty area draws nothing and caches nothing.
    drawImageCrisp(g, sub, { 0.0f, 0.0f, 0.0f, 10.0f }, 1.0f);
    drawImageCrisp(g, sub, { 0.0f, 0.0f, 10.0f, -1.0f }, 1.0f);
    EXPECT_EQ(LabelImageCache::scaledEntryCount(), 1u);
}

TEST_F(LabelImages, CrispDrawingSnapsToDevicePixels)
{
    // A white 4 x 4 picture drawn at a fractional position lands on whole pixels.
    Image white(Image::ARGB, 4, 4, false);
    white.clear(white.getBounds(), Colours::white);
    Image target(Image::ARGB, 20, 20, true);
    {
        // The inner scope destroys the graphics context before the pixels are read, so the drawing
        // is complete by then.
        Graphics g(target);
        drawImageCrisp(g, white, { 3.4f, 5.6f, 4.0f, 4.0f }, 1.0f);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const bool inside = x >= 3 && x < 7 && y >= 6 && y < 10;
            // Alpha must be exactly 255 or 0; a picture placed between pixels would leave partly
            // covered edges.
            EXPECT_EQ(target.getPixelAt(x, y).getAlpha(), inside ? 255 : 0) << x << "," << y;
        }
}

TEST(DownscaleAreaAverage, ExactOnAHandMadeImage)
{
    // Three opaque grey columns 0, 90, 180 on two rows, reduced to 2 x 1:
    // column 0 covers [0, 1.5): (0 + 90 / 2) / 1.5 = 30; column 1: (90 / 2 + 180) / 1.5 = 150.
    Image src(Image::ARGB, 3, 2, true);
    const uint8 greys[3] = { 0, 90, 180 };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            src.setPixelAt(x, y, Colour(greys[x], greys[x], greys[x]));
    const Image out = downscaleAreaAverage(src, 2, 1);
    ASSERT_EQ(out.getFormat(), Image::ARGB);
    ASSERT_EQ(out.getWidth(), 2);
    ASSERT_EQ(out.getHeight(), 1);
    EXPECT_EQ(out.getPixelAt(0, 0).getARGB(), Colour(30, 30, 30).getARGB());
    EXPECT_EQ(out.getPixelAt(1, 0).getARGB(), Colour(150, 150, 150).getARGB());

    // Premultiplied values and vertical weights: a transparent row over a white
    // one averages to half-alpha white (premultiplied 128 after rounding 127.5 to even).
    Image half(Image::ARGB, 2, 2, true);
    // Each channel averages to (0 + 0 + 255 + 255) / 4 = 127.5.
    half.setPixelAt(0, 1, Colours::white);
    half.setPixelAt(1, 1, Colours::white);
    const Image one = downscaleAreaAverage(half, 1, 1);
    const Image::BitmapData data(one, Image::BitmapData::readOnly);
    // Reads the stored premultiplied pixel. getPixelAt would divide the alpha out again and report
    // red as 255, hiding the value under test.
    const auto* p = reinterpret_cast<const PixelARGB*>(data.getPixelPointer(0, 0));
    EXPECT_EQ(p->getAlpha(), 128);
    EXPECT_EQ(p->getRed(), 128);

    // Equal size is an exact copy.
    const Image same = downscaleAreaAverage(src, 3, 2);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(same.getPixelAt(x, 1).getARGB(), src.getPixelAt(x, 1).getARGB());
}
