// Renders the display strip (spectrum with EQ nodes, and the waveform) of a
// synthetic drum loop into PNG files under display_snapshots/ in the working
// directory, for looking at; the assertions only check that something was
// drawn where it belongs.
#include <gtest/gtest.h>

#include "EqOverlay.h"
#include "SpectrumTestSupport.h"
#include "SpectrumView.h"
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

// What the processor publishes for the output: the mono history and the
// 4-second peak history.
void publish(ZUKProcessor& p, const std::vector<float>& mono, double rate)
{
    const int perPeak = juce::jmax(1, (int) std::nearbyint(rate * 4.0 / 1024.0));
    int peakPos = p.peakWritePos.load();
    float hold = 0.0f;
    int holdCount = 0;
    for (size_t i = 0; i < mono.size(); ++i)
    {
        const int w = p.historyWritePos.load();
        p.outputHistory[(size_t) w].store(mono[i]);
        p.historyWritePos.store((w + 1) & 8191);
        hold = std::max(hold, std::abs(mono[i]));
        if (++holdCount >= perPeak)
        {
            p.peakHistory[(size_t) peakPos].store(hold);
            peakPos = (peakPos + 1) & 1023;
            hold = 0.0f;
            holdCount = 0;
        }
    }
    p.peakWritePos.store(peakPos);
}

struct Strip : juce::Component
{
    explicit Strip(ZUKProcessor& p) : view(p), overlay(p)
    {
        addAndMakeVisible(view);
        addAndMakeVisible(overlay);
        view.onViewChanged = [this](bool isWave) { overlay.setVisible(!isWave); };
        setSize(940, 300);
    }
    void resized() override
    {
        view.setBounds(getLocalBounds());
        overlay.setBounds(getLocalBounds());
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF14161A)); }
    SpectrumView view;
    EqOverlay overlay;
};

void save(const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File::getCurrentWorkingDirectory().getChildFile("display_snapshots");
    dir.createDirectory();
    auto file = dir.getChildFile(name);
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

void setParameter(ZUKProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

TEST(SpectrumSnapshot, DrumLoopSpectrumWithMovedNodesAndWaveform)
{
    ZUKProcessor processor;
    const double rate = 48000.0;
    const auto loop = drumLoop(rate, 4.5);

    Strip strip(processor);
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

    // Run the loop through the histories block by block, ticking the view as
    // its timer would (every 1600 samples is 33 ms at 48 kHz).
    for (size_t start = 0; start + 1600 <= loop.size(); start += 1600)
    {
        publish(processor, std::vector<float>(loop.begin() + (long) start, loop.begin() + (long) start + 1600), rate);
        strip.view.timerCallback();
    }
    ASSERT_TRUE(strip.view.hasSignalNow());

    strip.overlay.mouseMove(displaytest::mouseAt(strip.overlay, strip.overlay.getNodePosition(2)));
    const auto spectrum = strip.createComponentSnapshot(strip.getLocalBounds(), true, 1.0f);
    save(spectrum, "strip_spectrum.png");
    const auto yellow = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 120; };
    EXPECT_GT(countPixels(spectrum, { 0, 12, 860, 268 }, yellow), 500);
    const auto accent = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 110 && c.getBlue() < 60; };
    EXPECT_GT(countPixels(spectrum, { 0, 40, 940, 240 }, accent), 500); // the total EQ curve

    const auto twice = strip.createComponentSnapshot(strip.getLocalBounds(), true, 2.0f);
    save(twice, "strip_spectrum_2x.png");

    strip.view.mouseDown(displaytest::mouseAt(strip.view, { 930.0f, 20.0f }));
    ASSERT_TRUE(strip.view.isWaveView());
    ASSERT_FALSE(strip.overlay.isVisible());
    const auto wave = strip.createComponentSnapshot(strip.getLocalBounds(), true, 1.0f);
    save(wave, "strip_waveform.png");
    EXPECT_GT(countPixels(wave, { 0, 12, 940, 268 }, yellow), 20000);
}
} // namespace
