// Full repaint of the editor at the design size and at the largest window
// size (what every 33 ms timer tick used to redraw), and one frame while
// drums play: now only the display strip, where the spectrum moves, is
// redrawn (the window behind it, the strip and the overlays on it).
#include "ZUKEditor.h"
#include "ZUKProcessor.h"
#include <benchmark/benchmark.h>
#include <memory>

namespace
{
void fullRepaint(benchmark::State& state, double scale)
{
    auto processor = std::make_unique<ZUKProcessor>();
    processor->parameters.state.setProperty("uiScale", scale, nullptr);
    auto editor = std::make_unique<ZUKEditor>(*processor);
    juce::Image target(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g(target);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(target.getPixelAt(10, 10));
    }
    state.counters["width"] = editor->getWidth();
    state.counters["height"] = editor->getHeight();
    editor.reset();
    processor.reset();
}

void playingFrame(benchmark::State& state, double scale)
{
    auto processor = std::make_unique<ZUKProcessor>();
    processor->parameters.state.setProperty("uiScale", scale, nullptr);
    auto editor = std::make_unique<ZUKEditor>(*processor);
    juce::Image target(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    auto& strip = editor->getContent().getSpectrumView();
    const auto area = editor->getLocalArea(&strip, strip.getLocalBounds());

    for (auto _ : state)
    {
        juce::Graphics g(target);
        g.reduceClipRegion(area);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(target.getPixelAt(area.getCentreX(), area.getCentreY()));
    }
    editor.reset();
    processor.reset();
}
} // namespace

static void BM_EditorPlayingFrame_960x726(benchmark::State& s) { playingFrame(s, 1.0); }
BENCHMARK(BM_EditorPlayingFrame_960x726)->Unit(benchmark::kMillisecond);

static void BM_EditorRepaint_960x726(benchmark::State& s) { fullRepaint(s, 1.0); }
static void BM_EditorRepaint_1920x1452(benchmark::State& s) { fullRepaint(s, 2.0); }
BENCHMARK(BM_EditorRepaint_960x726)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorRepaint_1920x1452)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
