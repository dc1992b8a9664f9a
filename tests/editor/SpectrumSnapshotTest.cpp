// Runs a synthetic drum loop through the processor and renders the editor
// (spectrum with EQ nodes, then the waveform) into PNG files under
// display_snapshots/ in the working directory, for looking at; the
// assertions check that the curves were drawn where they belong.
#include <gtest/gtest.h>

#include "EqOverlay.h"
#include "SpectrumTestSupport.h"
#include "SpectrumView.h"
#include "ZUKEditor.h"
#include "ZUKProcessor.h"

#include <cmath>
#include <vector>

namespace
{
// Two bars of kick, snare and hats at 120 BPM, deterministic.
std::vector<float> drumLoop(double rate, double seconds)
{
    const int n = (int) (rate * seconds);
    std::vector<float> out((size_t) n, 0.0f);
    // The fixed seed repeats the same noise on each run, so the pixel counts below do not vary
    // with it.
    juce::Random random(1234);
    const double beat = rate * 0.5;
    const double pi2 = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double posInBeat = std::fmod((double) i, beat);
        const int beatIndex = (int) (i / beat);
        const double t = posInBeat / rate;
        double s = 0.0;
        if (beatIndex % 2 == 0) // kick: falling sine
        {
            // The phase is the integral of a frequency that starts at 50 + 70 = 120 Hz and falls
            // to 50 Hz with a time constant of 30 ms. Multiplying a changing frequency by t
            // instead would give a different sweep.
            const double phase = pi2 * (50.0 * t + (70.0 * 0.03) * (1.0 - std::exp(-t / 0.03)));
            s += 0.9 * std::sin(phase) * std::exp(-t / 0.18);
        }
        else // snare: tone and noise
            s += (0.35 * std::sin(pi2 * 190.0 * t) + 0.45 * (random.nextFloat() * 2.0 - 1.0)) * std::exp(-t / 0.09);
        const double hatT = std::fmod((double) i, beat / 2.0) / rate; // eighth-note hats
        s += 0.18 * (random.nextFloat() * 2.0 - 1.0) * std::exp(-hatT / 0.02) * (i % 2 == 0 ? 1.0 : -1.0);
        out[(size_t) i] = (float) s;
    }
    return out;
}

// Runs the loop through the processor in 1600-sample blocks (33 ms at
// 48 kHz), calling `afterBlock` after each as the view's timer would tick.
void runThrough(ZUKProcessor& p, const std::vector<float>& mono, std::function<void()> afterBlock)
{
    juce::AudioBuffer<float> buffer(2, 1600);
    juce::MidiBuffer midi;
    // Only full blocks are run and a shorter tail is dropped. The 4.5 s loop has 216000 samples,
    // exactly 135 blocks, so it is played to its end.
    for (size_t start = 0; start + 1600 <= mono.size(); start += 1600)
    {
        // processBlock works in place, so both channels must be filled afresh before each call.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, mono.data() + start, 1600);
        p.processBlock(buffer, midi);
        afterBlock();
    }
}

void save(const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File::getCurrentWorkingDirectory().getChildFile("display_snapshots");
    dir.createDirectory();
    auto file = dir.getChildFile(name);
    // FileOutputStream appends to a file that already exists, so the picture of an earlier run has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(image, stream);
}

int countPixels(const juce::Image& image, juce::Rectangle<int> area, std::function<bool(juce::Colour)> match)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (match(image.getPixelAt(x, y)))
                ++count;
    return count;
}

// Takes the value in the parameter's own units and converts it, since the notifying setter expects
// 0 to 1. The id must exist: the pointer is used unchecked.
void setParameter(ZUKProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

TEST(SpectrumSnapshot, EditorWithTheDrumLoopSpectrumMovedNodesAndWaveform)
{
    ZUKProcessor processor;
    const double rate = 48000.0;
    processor.prepareToPlay(rate, 1600);
    // 4.5 s is a little longer than the 4 s the waveform covers, so the loop can fill the whole
    // strip.
    const auto loop = drumLoop(rate, 4.5);

    setParameter(processor, "eqHp", 45.0f);
    setParameter(processor, "eqHpSlope", 2.0f);
    setParameter(processor, "eq1f", 120.0f);
    setParameter(processor, "eq1g", 5.0f);
    setParameter(processor, "eq2f", 450.0f);
    setParameter(processor, "eq2g", -6.0f);
    setParameter(processor, "eq2q", 2.0f);
    setParameter(processor, "eq3f", 6000.0f);
    setParameter(processor, "eq3g", 3.5f);
    setParameter(processor, "eqLp", 15000.0f);

    ZUKEditor editor(processor);
    auto& content = editor.getContent();
    auto& view = content.getSpectrumView();
    auto& overlay = content.getEqOverlay();
    ASSERT_FALSE(view.isWaveView());
    ASSERT_TRUE(overlay.isVisible());
    ASSERT_EQ(overlay.getBounds(), view.getBounds());

    // No message loop runs during the test, so the view is ticked by hand, once per block.
    runThrough(processor, loop, [&view] { view.timerCallback(); });
    ASSERT_TRUE(view.hasSignalNow());

    overlay.mouseMove(displaytest::mouseAt(overlay, overlay.getNodePosition(2)));
    // At scale 1 a pixel of the image is a point of the editor. The strip rectangle below is in
    // content coordinates, so the counts also rely on the content starting at the editor's origin.
    const auto spectrum = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    save(spectrum, "editor_spectrum.png");
    // The view's own snapshot leaves out the overlay, which is its sibling; the content's snapshot
    // of the same area on the next line contains both.
    save(view.createComponentSnapshot(view.getLocalBounds(), true, 2.0f), "strip_spectrum_2x.png");
    save(content.createComponentSnapshot(view.getBounds(), true, 2.0f), "strip_spectrum_eq_2x.png");

    const auto strip = view.getBounds();
    const auto yellow = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 120; };
    // Leaves x 10 to 870 and y 68 to 336. The 80 pixels cut at the right keep out the switch,
    // which begins 72 pixels from that edge.
    EXPECT_GT(countPixels(spectrum, strip.withTrimmedTop(12).withTrimmedBottom(20).withTrimmedRight(80), yellow), 500);
    // Green below 110 here and above 150 for yellow: no pixel can count for both curves.
    const auto accent = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 110 && c.getBlue() < 60; };
    EXPECT_GT(countPixels(spectrum, strip.reduced(0, 40), accent), 500); // the total EQ curve

    // The switch's right half shows the waveform and hides the nodes.
    view.mouseDown(displaytest::mouseAt(view, { (float) view.getWidth() - 20.0f, 20.0f }));
    ASSERT_TRUE(view.isWaveView());
    ASSERT_FALSE(overlay.isVisible());
    EXPECT_TRUE((bool) processor.parameters.state.getProperty("waveView"));
    const auto wave = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    save(wave, "editor_waveform.png");
    // The area is 940 x 268 = 251920 pixels, so at least about 8 % must be yellow. A thin curve
    // would not reach that; a filled waveform does.
    EXPECT_GT(countPixels(wave, strip.withTrimmedTop(12).withTrimmedBottom(20), yellow), 20000);
}
} // namespace
