/*
 * Ties the window size to the scale of a fixed-size content component. The constructor sets the
 * size limits first, then opens at the stored scale; after that, each resize derives the scale
 * from the width and writes it back to the processor's state.
 */
#include "ZUKEditor.h"
#include "ZUKProcessor.h"
#include <cmath>

using namespace juce;

double ZUKEditor::scaleFromStoredValue(const var& stored)
{
    if (stored.isVoid())
        return 1.0;
    const double s = static_cast<double>(stored);
    // A non-finite value (NaN slips through the range clamp) opens at the design size.
    if (!std::isfinite(s))
        return 1.0;
    return jlimit(0.75, 2.0, s);
}

ZUKEditor::ZUKEditor(ZUKProcessor& p) : AudioProcessorEditor(p), processor(p), content(p)
{
    addAndMakeVisible(content);

    const int W = content.getWidth(), H = content.getHeight();
    setResizeLimits(W * 3 / 4, H * 3 / 4, W * 2, H * 2);
    getConstrainer()->setFixedAspectRatio((double) W / (double) H);
    setResizable(true, true);

    const double s = scaleFromStoredValue(processor.parameters.state.getProperty("uiScale"));
    setSize(roundToInt(W * s), roundToInt(H * s));
    // Set last, so that resizes during construction, setSize() included, leave the stored value
    // untouched.
    initialised = true;
}

ZUKEditor::~ZUKEditor() = default;

void ZUKEditor::resized()
{
    if (getWidth() <= 0 || content.getWidth() <= 0)
        return;

    const float s = (float) getWidth() / (float) content.getWidth();
    content.setTransform(AffineTransform::scale(s));
    content.setBounds(0, 0, content.getWidth(), content.getHeight());

    if (initialised)
        processor.parameters.state.setProperty("uiScale", (double) s, nullptr);
}

void ZUKEditor::parentHierarchyChanged()
{
    AudioProcessorEditor::parentHierarchyChanged();
    // The peer is null until the editor sits in a window; engine 0 is requested only when another
    // one is current.
    if (auto* peer = getPeer())
        if (peer->getCurrentRenderingEngine() != 0)
            peer->setCurrentRenderingEngine(0);
}
