// The display strip inside the editor: where it sits, and the "waveView"
// choice kept in the processor's state tree.
#include <gtest/gtest.h>

#include "SpectrumTestSupport.h"
#include "ZUKEditor.h"
#include "ZUKProcessor.h"

namespace
{
TEST(SpectrumContent, TheViewAndTheOverlayShareTheStripBounds)
{
    ZUKProcessor processor;
    ZUKEditor editor(processor);
    auto& content = editor.getContent();
    EXPECT_EQ(content.getSpectrumView().getBounds(), juce::Rectangle<int>(10, 56, 940, 300));
    EXPECT_EQ(content.getEqOverlay().getBounds(), juce::Rectangle<int>(10, 56, 940, 300));
    // The overlay lies above the view.
    EXPECT_GT(content.getIndexOfChildComponent(&content.getEqOverlay()),
              content.getIndexOfChildComponent(&content.getSpectrumView()));
    EXPECT_FALSE(content.getSpectrumView().isWaveView());
    EXPECT_TRUE(content.getEqOverlay().isVisible());
}

TEST(SpectrumContent, TheChoiceIsStoredAndRestoredWithTheEditor)
{
    // The processor outlives both editor scopes. The first editor is destroyed before the second
    // is built, so the choice has to travel through the processor.
    ZUKProcessor processor;
    {
        ZUKEditor editor(processor);
        auto& view = editor.getContent().getSpectrumView();
        // With the strip 940 wide this is x = 920, inside the waveform half of the switch (900 to
        // 932). The handler is called directly, so its effects can be checked on the next line.
        view.mouseDown(displaytest::mouseAt(view, { (float) view.getWidth() - 20.0f, 20.0f }));
        EXPECT_TRUE((bool) processor.parameters.state.getProperty("waveView"));
        EXPECT_FALSE(editor.getContent().getEqOverlay().isVisible());
    }
    {
        ZUKEditor editor(processor); // reopened: still the waveform, overlay hidden
        EXPECT_TRUE(editor.getContent().getSpectrumView().isWaveView());
        EXPECT_FALSE(editor.getContent().getEqOverlay().isVisible());

        auto& view = editor.getContent().getSpectrumView();
        // Here x = 880 falls in the spectrum half (868 to 900), which must bring the overlay back
        // too.
        view.mouseDown(displaytest::mouseAt(view, { (float) view.getWidth() - 60.0f, 20.0f }));
        EXPECT_FALSE((bool) processor.parameters.state.getProperty("waveView"));
        EXPECT_TRUE(editor.getContent().getEqOverlay().isVisible());
    }
}

TEST(SpectrumContent, ClicksBesideTheNodesReachTheViewBelow)
{
    ZUKProcessor processor;
    ZUKEditor editor(processor);
    auto& content = editor.getContent();
    auto& overlay = content.getEqOverlay();
    // The switch area of the view, seen through the overlay.
    const auto switchPoint = content.getSpectrumView().getBounds().getTopRight() + juce::Point<int>(-20, 20);
    // The strip's top right is (950, 56), so the point is (930, 76) in the content and (920, 20)
    // in the view. The overlay lies in front, so the view is found only if the overlay refuses the
    // hit.
    EXPECT_EQ(content.getComponentAt(switchPoint), &content.getSpectrumView());
    // The node position is local to the overlay; adding the overlay's origin gives the content
    // coordinates that getComponentAt takes.
    const auto node = overlay.getNodePosition(2).roundToInt() + overlay.getPosition();
    EXPECT_EQ(content.getComponentAt(node), &overlay);
}
} // namespace
