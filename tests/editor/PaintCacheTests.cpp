// The window draws its panels, grids and captions from pictures it keeps;
// they must give the picture drawing straight gives, at every window size,
// and follow what they show.
#include "CachedLayer.h"
#include "EditorTestSupport.h"
#include "LabelImages.h"

using namespace juce;

namespace
{
Image snapshot(ZUKEditor& editor) { return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f); }

// The largest difference of any channel between two pictures of one size,
// and where it first occurs.
int largestDifference(const Image& a, const Image& b, Point<int>* where = nullptr)
{
    EXPECT_EQ(a.getBounds(), b.getBounds());
    int largest = 0;
    for (int y = 0; y < jmin(a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < jmin(a.getWidth(), b.getWidth()); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            const int d = jmax(std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                               std::abs(p.getBlue() - q.getBlue()));
            if (d > largest && where != nullptr)
                *where = { x, y };
            largest = jmax(largest, d);
        }
    return largest;
}

// The device pixels a rectangle of the content covers at scale s.
Rectangle<int> devicePixels(Rectangle<int> r, double s)
{
    const int x = (int) std::floor(r.getX() * s), y = (int) std::floor(r.getY() * s);
    return { x, y, (int) std::ceil(r.getRight() * s) - x, (int) std::ceil(r.getBottom() * s) - y };
}

struct PaintCacheFixture : EditorFixture
{
    void SetUp() override { LabelImageCache::setResourceLookup({}); }
    void TearDown() override
    {
        CachedLayer::setDrawingStraight(false);
        EditorFixture::TearDown();
    }

    // The window as drawing every layer straight draws it.
    Image straightSnapshot()
    {
        CachedLayer::setDrawingStraight(true);
        const Image image = snapshot(*editor);
        CachedLayer::setDrawingStraight(false);
        return image;
    }

    // What the window shows from its pictures is what drawing straight shows:
    // the same pixels, but for rounding where a translucent picture (a knob's
    // shadow and track, the view switch) is laid over what is under it.
    void expectSameAsStraight()
    {
        const Image cached = snapshot(*editor);
        Point<int> where;
        EXPECT_LE(largestDifference(cached, straightSnapshot(), &where), 3) << "at " << where.toString();
    }
};
} // namespace

// A window opened at one size and dragged to others redraws its pictures at
// the new device pixel size, whole and fractional scales alike, so they stay
// as sharp as drawing straight.
TEST_F(PaintCacheFixture, PicturesAreRedrawnAtEachWindowSize)
{
    openEditor();
    for (double scale : { 1.0, 1.25, 1.5, 2.0, 0.75 })
    {
        SCOPED_TRACE(scale);
        editor->setSize(roundToInt(960 * scale), roundToInt(726 * scale));
        expectSameAsStraight();
        auto& c = content();
        EXPECT_EQ(c.getEqPanelImage().getBounds().getWidth(), devicePixels(c.getEqPanelArea(), scale).getWidth());
        EXPECT_EQ(c.getEqPanelImage().getBounds().getHeight(), devicePixels(c.getEqPanelArea(), scale).getHeight());
        EXPECT_EQ(c.getMacroPanelImage().getBounds().getWidth(), devicePixels(c.getMacroPanelArea(), scale).getWidth());
        EXPECT_EQ(c.getMacroPanelImage().getBounds().getHeight(),
                  devicePixels(c.getMacroPanelArea(), scale).getHeight());
    }
}

// Switching a band, the mode or the strip's view changes a picture: it is
// redrawn, never shown stale.
TEST_F(PaintCacheFixture, PicturesFollowWhatTheyShow)
{
    automate("mode", 0.0f);
    openEditor();
    auto& c = content();
    c.timerCallback(); // the monitor read-out's first text
    const Image first = snapshot(*editor);
    const Image eqBefore = c.getEqPanelImage(), macroBefore = c.getMacroPanelImage();

    // Bell 1 off: its lamp is an outline now, its neighbour's still filled.
    automate("eq1on", 0.0f);
    c.timerCallback();
    {
        SCOPED_TRACE("band off");
        expectSameAsStraight();
        const Image image = snapshot(*editor);
        EXPECT_TRUE(image.getPixelAt(211, 384) != first.getPixelAt(211, 384));
        EXPECT_TRUE(image.getPixelAt(393, 384) == first.getPixelAt(393, 384));
        EXPECT_NE(c.getEqPanelImage().getPixelData(), eqBefore.getPixelData());
        EXPECT_EQ(c.getMacroPanelImage().getPixelData(), macroBefore.getPixelData()); // the mode did not change
    }

    // Kick to Snare: other knob captions.
    automate("mode", 1.0f);
    {
        SCOPED_TRACE("mode");
        expectSameAsStraight();
        EXPECT_NE(c.getMacroPanelImage().getPixelData(), macroBefore.getPixelData());
        EXPECT_GT(largestDifference(c.getMacroPanelImage(), macroBefore), 100);
    }

    // Back on: the first picture again.
    automate("eq1on", 1.0f);
    automate("mode", 0.0f);
    c.timerCallback();
    EXPECT_EQ(largestDifference(snapshot(*editor), first), 0);

    // The waveform view has its own grid and switch, the spectrum's come back.
    for (bool wave : { true, false })
    {
        SCOPED_TRACE(wave ? "waveform" : "spectrum");
        c.getSpectrumView().setWaveView(wave, true);
        expectSameAsStraight();
    }
    EXPECT_EQ(largestDifference(snapshot(*editor), first), 0);
}
