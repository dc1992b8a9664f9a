/*
 * Pins the editor's layout to exact pixel rectangles and checks how the window scales. The content
 * keeps its own 960 by 726 coordinate space at every window size, and a transform on it does the
 * scaling, so most tests compare unscaled bounds. The scale travels through the "uiScale" property
 * of the state: it is read when the editor opens and written when the window is resized. Tests
 * that try several scales therefore destroy the editor, change the property and open it again, in
 * that order.
 */
#include "EditorTestSupport.h"
#include <cmath>
#include <limits>

using juce::Rectangle;

// All rectangles here are in the content's own coordinates. They depend on one another: the five
// macro columns start at x = 96 and are 128 wide, so they end at 96 + 5 * 128 = 736, which is both
// the divider and the left edge of the clip label. Moving one column means moving what follows it.
TEST_F(EditorFixture, ContentBoundsAtDesignSize)
{
    openEditor();
    auto& c = content();
    EXPECT_EQ(c.getBounds(), Rectangle<int>(0, 0, 960, 726));

    struct Case
    {
        const char* what;
        juce::Rectangle<int> actual, expected;
    };
    // The table reads the bounds while it is being built, so it has to come after openEditor().
    // The mode buttons do not stand in index order: button 2 is leftmost, then 0 and 1, each 120
    // wide with a gap of 4 (296, 420, 544).
    const Case cases[] = {
        { "logoArea", c.getLogoArea(), { 14, 12, 129, 32 } },
        { "logoHit", c.getLogoHit().getBounds(), { 14, 12, 129, 32 } },
        { "brand", c.getBrand().getBounds(), { 159, 14, 119, 28 } },
        { "aboutPanel", c.getAboutPanel().getBounds(), { 0, 0, 960, 726 } },
        { "Drums", c.getModeButton(2).getBounds(), { 296, 12, 120, 32 } },
        { "Kick", c.getModeButton(0).getBounds(), { 420, 12, 120, 32 } },
        { "Snare", c.getModeButton(1).getBounds(), { 544, 12, 120, 32 } },
        { "outputLabel", c.getOutputLabel().getBounds(), { 700, 8, 50, 40 } },
        { "outputSlider", c.getOutputSlider().getBounds(), { 754, 8, 196, 40 } },
        { "displayStrip", c.getDisplayStrip().getBounds(), { 10, 56, 940, 300 } },
        { "eqPanelArea", c.getEqPanelArea(), { 10, 366, 940, 148 } },
        { "macroPanelArea", c.getMacroPanelArea(), { 10, 524, 940, 190 } },
        { "mixLabelArea", c.getMixLabelArea(), { 32, 538, 62, 20 } },
        { "clip label", c.getClipKnob().label.getBounds(), { 736, 538, 128, 20 } },
        { "clip slider", c.getClipKnob().slider.getBounds(), { 742, 560, 116, 134 } },
        { "Soft", c.getClipTypeButton(0).getBounds(), { 866, 540, 62, 18 } },
        { "Hard", c.getClipTypeButton(1).getBounds(), { 866, 558, 62, 18 } },
        { "Round", c.getClipTypeButton(2).getBounds(), { 866, 576, 62, 18 } },
        { "trim label", c.getTrimControl().label.getBounds(), { 866, 602, 74, 12 } },
        { "trim slider", c.getTrimControl().slider.getBounds(), { 866, 614, 74, 30 } },
        { "ceiling label", c.getCeilingControl().label.getBounds(), { 866, 652, 74, 12 } },
        { "ceiling slider", c.getCeilingControl().slider.getBounds(), { 866, 664, 74, 30 } },
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.actual, k.expected) << k.what;

    EXPECT_EQ(c.getDividerX(), 736);
    // The three sets of mix slider and knobs are expected at the same places, one on top of the
    // other, so the expected values use k but not m.
    for (int m = 0; m < 3; ++m)
    {
        EXPECT_EQ(c.getMixSlider(m).getBounds(), Rectangle<int>(36, 568, 54, 126)) << m;
        for (int k = 0; k < 5; ++k)
        {
            // The label fills its whole column and the slider is inset by 6 on both sides. For k =
            // 4 the label starts at 96 + 512 = 608 and ends at 736, right at the divider, while
            // the slider runs from 614 to 730.
            EXPECT_EQ(c.getMacroKnob(m, k).label.getBounds(), Rectangle<int>(96 + 128 * k, 538, 128, 20));
            EXPECT_EQ(c.getMacroKnob(m, k).slider.getBounds(), Rectangle<int>(102 + 128 * k, 560, 116, 134));
        }
    }
}

// The trim and ceiling controls sit inside the window and the macro panel,
// right of the clip divider, and cover no other visible control or caption,
// at the design size and at the smallest and largest scale.
TEST_F(EditorFixture, LevelControlsOverlapNothing)
{
    for (double scale : { 1.0, 0.75, 2.0 })
    {
        SCOPED_TRACE(scale);
        // The old editor goes first, because the property only takes effect on the editor that is
        // opened after it is set.
        editor.reset();
        state().setProperty("uiScale", scale, nullptr);
        openEditor();
        auto& c = content();
        // Stops here if the scale was not taken up, since every check below would then measure the
        // wrong size. For 0.75 the width is 720.
        ASSERT_EQ(editor->getWidth(), juce::roundToInt(960 * scale));
        // In the editor's pixels; touching edges are no overlap.
        auto onScreen = [&](Rectangle<int> r) { return r.toFloat().transformedBy(c.getTransform()); };
        // The editor's local bounds are already in its own pixels, so unlike the content's
        // rectangles they are not sent through onScreen.
        const auto window = editor->getLocalBounds().toFloat();
        const auto panel = onScreen(c.getMacroPanelArea());

        juce::Component* const level[] = { &c.getTrimControl().label, &c.getTrimControl().slider,
                                           &c.getCeilingControl().label, &c.getCeilingControl().slider };
        for (auto* comp : level)
        {
            const auto r = onScreen(comp->getBounds());
            SCOPED_TRACE(r.toString());
            EXPECT_TRUE(comp->isVisible());
            EXPECT_TRUE(window.contains(r));
            EXPECT_TRUE(panel.contains(r));
            // The divider is taken as a strip one content pixel wide, so its right edge is 737
            // before scaling. The controls start at 866, which at scale 2 compares 1732 with 1474.
            EXPECT_GT(r.getX(), onScreen({ c.getDividerX(), 0, 1, 1 }).getRight());
            // The four level controls are also tested against each other, as only the control
            // itself is left out. Hidden children are skipped because they may share space with
            // visible ones, as the stacked macro knobs do.
            for (auto* other : c.getChildren())
                if (other != comp && other->isVisible())
                    EXPECT_FALSE(r.intersects(onScreen(other->getBounds())))
                        << other->getName() << " at " << other->getBounds().toString();
            // The mix caption is a plain rectangle and not a child component, so the loop above
            // cannot meet it.
            EXPECT_FALSE(r.intersects(onScreen(c.getMixLabelArea())));
        }
    }
}

// The bands repeat every 182 pixels from x = 24, and each On button sits 126 right of its band's
// start (24 + 126 = 150). The outer bands have two controls and a frequency slider 120 wide; the
// inner ones have three and a slider 72 wide.
TEST_F(EditorFixture, EqBandBoundsAtDesignSize)
{
    openEditor();
    auto& c = content();
    // Per band: frequency label/slider, then the small controls' x, then the On button.
    struct Band
    {
        int n;
        Rectangle<int> freqLabel, freqSlider;
        // Where a band has only two controls the second entry is a filler 0, which the loop below
        // does not read.
        int smallX[2];
        Rectangle<int> on;
    };
    const Band bands[] = {
        { 2, { 24, 406, 120, 14 }, { 24, 420, 120, 90 }, { 146, 0 }, { 150, 374, 42, 20 } },
        { 3, { 206, 406, 72, 14 }, { 206, 420, 72, 90 }, { 280, 328 }, { 332, 374, 42, 20 } },
        { 3, { 388, 406, 72, 14 }, { 388, 420, 72, 90 }, { 462, 510 }, { 514, 374, 42, 20 } },
        { 3, { 570, 406, 72, 14 }, { 570, 420, 72, 90 }, { 644, 692 }, { 696, 374, 42, 20 } },
        { 2, { 752, 406, 120, 14 }, { 752, 420, 120, 90 }, { 874, 0 }, { 878, 374, 42, 20 } },
    };
    for (int b = 0; b < 5; ++b)
    {
        SCOPED_TRACE(b);
        const auto& e = bands[b];
        ASSERT_EQ(c.getNumBandControls(b), e.n);
        EXPECT_EQ(c.getBandControl(b, 0).label.getBounds(), e.freqLabel);
        EXPECT_EQ(c.getBandControl(b, 0).slider.getBounds(), e.freqSlider);
        // Control 0 is the frequency, checked above, so the small controls start at 1 and take
        // their x from smallX[k - 1].
        for (int k = 1; k < e.n; ++k)
        {
            EXPECT_EQ(c.getBandControl(b, k).label.getBounds(), Rectangle<int>(e.smallX[k - 1], 406, 46, 14));
            EXPECT_EQ(c.getBandControl(b, k).slider.getBounds(), Rectangle<int>(e.smallX[k - 1], 422, 46, 86));
        }
        EXPECT_EQ(c.getBandOnButton(b).getBounds(), e.on);
    }
}

// Stored scales are clamped to 0.75 to 2.0, so 0.5 opens 720 wide and 3.0 opens 1920 wide.
TEST_F(EditorFixture, OpensAtTheStoredScale)
{
    struct Case
    {
        juce::var stored;
        int w, h;
    };
    const Case cases[] = {
        { juce::var(), 960, 726 },
        { 1.0, 960, 726 },
        { 0.5, 720, 544 }, // 544.5 rounds to even
        { 3.0, 1920, 1452 },
        { 1.5, 1440, 1089 },
        { "not a number", 720, 544 }, // reads as 0, clamped
        // Non-finite values open at the design size instead of slipping through the clamp.
        { std::numeric_limits<double>::quiet_NaN(), 960, 726 },
        { std::numeric_limits<double>::infinity(), 960, 726 },
        { -std::numeric_limits<double>::infinity(), 960, 726 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.stored.toString());
        editor.reset();
        // A void value stands for a property that is absent. It has to be removed, because the
        // state outlives the editor and still holds the previous case's value.
        if (k.stored.isVoid())
            state().removeProperty("uiScale", nullptr);
        else
            state().setProperty("uiScale", k.stored, nullptr);
        openEditor();
        EXPECT_EQ(editor->getWidth(), k.w);
        EXPECT_EQ(editor->getHeight(), k.h);
        EXPECT_EQ(content().getBounds(), Rectangle<int>(0, 0, 960, 726));
        // Both axes take their scale from the width. At 720 by 544 that is 0.75, whereas the
        // rounded height would give 544 / 726, about 0.749, and stretch the picture unevenly.
        EXPECT_FLOAT_EQ(content().getTransform().mat00, (float) k.w / 960.0f);
        EXPECT_FLOAT_EQ(content().getTransform().mat11, (float) k.w / 960.0f);
    }
}

// Opening gives the editor a size just as a drag does, yet it must leave the property unset, so
// that looking at the window does not alter the state.
TEST_F(EditorFixture, OpeningDoesNotStoreTheScale)
{
    openEditor();
    EXPECT_FALSE(state().hasProperty("uiScale"));
}

TEST_F(EditorFixture, CornerDragKeepsTheRatioAndStoresTheScale)
{
    openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // What the corner resizer asks for while dragging the bottom-right corner.
    constrainer->setBoundsForComponent(editor.get(), { 0, 0, 1200, 900 }, false, false, true, true);
    // The width decides and the height follows: 1200 / 960 = 1.25, and 726 * 1.25 = 907.5 becomes
    // 908 instead of the 900 asked for.
    EXPECT_EQ(editor->getWidth(), 1200);
    EXPECT_EQ(editor->getHeight(), 908);
    EXPECT_FLOAT_EQ(content().getTransform().mat00, 1.25f);
    EXPECT_DOUBLE_EQ((double) state().getProperty("uiScale"), 1.25);

    // The limits hold in both directions.
    constrainer->setBoundsForComponent(editor.get(), { 0, 0, 5000, 4000 }, false, false, true, true);
    EXPECT_EQ(editor->getBounds().getWidth(), 1920);
    EXPECT_EQ(editor->getBounds().getHeight(), 1452);
    constrainer->setBoundsForComponent(editor.get(), { 0, 0, 100, 80 }, false, false, true, true);
    EXPECT_EQ(editor->getWidth(), 720);
    EXPECT_EQ(editor->getHeight(), 544);

    // Reopening restores the last size.
    constrainer->setBoundsForComponent(editor.get(), { 0, 0, 1200, 900 }, false, false, true, true);
    editor.reset();
    openEditor();
    EXPECT_EQ(editor->getWidth(), 1200);
    EXPECT_EQ(editor->getHeight(), 908);
}

TEST_F(EditorFixture, DegenerateSizeIsIgnored)
{
    openEditor();
    editor->setSize(0, 0);
    EXPECT_EQ(content().getBounds(), Rectangle<int>(0, 0, 960, 726));
    // The fallback 99.0 lies outside the scale's range, so getting it back shows that the property
    // was not written at all. A zero size stored as a scale would come back as 0.
    EXPECT_DOUBLE_EQ((double) state().getProperty("uiScale", 99.0), 99.0);
}
