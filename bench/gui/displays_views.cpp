// Cost of the display strip's periodic work: one spectrum tick (copy, 4096-point
// FFT, smoothing) and one paint of the EQ overlay with every element active.
#include <benchmark/benchmark.h>

#include "DisplayFeed.h"
#include "EqOverlay.h"
#include "SpectrumView.h"
#include "ZUKProcessor.h"

#include <cmath>

namespace
{
// Fills the feed with a sine of about 126 samples per period plus noise of at most 0.05 either
// way, and peaks between 0.3 and 0.8. The fixed seed makes the drawn data the same in every run.
void fillHistory(DisplayFeed& feed)
{
    juce::Random random(7);
    for (int i = 0; i < DisplayFeed::historySize; ++i)
        feed.outputHistory[(size_t) i].store(0.5f * (float) std::sin(0.05 * i) + 0.1f * (random.nextFloat() - 0.5f));
    feed.historyWritePos.store(1234);
    for (int i = 0; i < DisplayFeed::peakHistorySize; ++i)
        feed.peakHistory[(size_t) i].store(0.3f + 0.5f * random.nextFloat());
}

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The id must belong to an existing parameter.
void setParameter(ZUKProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

void BM_SpectrumTick(benchmark::State& state)
{
    DisplayFeed feed;
    fillHistory(feed);
    SpectrumView view(feed);
    view.setSize(940, 300);
    for (auto _ : state)
    {
        // The tick is called directly, so the cost does not depend on a running timer.
        view.timerCallback();
        benchmark::DoNotOptimize(view.getTopDb());
    }
}
BENCHMARK(BM_SpectrumTick)->Unit(benchmark::kMicrosecond);

void BM_SpectrumPaint(benchmark::State& state)
{
    DisplayFeed feed;
    fillHistory(feed);
    SpectrumView view(feed);
    view.setSize(940, 300);
    view.setWaveView(state.range(0) != 0, false);
    // Ticks run before the timing so that the smoothing has data behind it and the paint does not
    // start from an untouched view.
    for (int i = 0; i < 30; ++i)
        view.timerCallback();
    // The image is cleared once, here; each later paint draws over the one before.
    juce::Image image(juce::Image::ARGB, 940, 300, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        view.paint(g);
    }
}
BENCHMARK(BM_SpectrumPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EqOverlayPaint(benchmark::State& state)
{
    ZUKProcessor processor;
    // The filters and bells are set before the overlay is built, so it has curves to draw from the
    // first paint.
    setParameter(processor, "eqHp", 60.0f);
    setParameter(processor, "eqHpSlope", 2.0f);
    setParameter(processor, "eqLp", 12000.0f);
    setParameter(processor, "eq1g", 4.0f);
    setParameter(processor, "eq2g", -6.0f);
    setParameter(processor, "eq3g", 3.0f);
    EqOverlay overlay(processor.parameters, processor.displayFeed);
    overlay.setSize(940, 300);
    juce::Image image(juce::Image::ARGB, 940, 300, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        overlay.paint(g);
    }
}
BENCHMARK(BM_EqOverlayPaint)->Unit(benchmark::kMicrosecond);

void BM_EqResponseDesignAndCurve(benchmark::State& state)
{
    EqSettings s;
    s.hpHz = 60.0f, s.hpSlope = 2, s.lpHz = 12000.0f;
    s.bellGainDb[0] = 4.0f, s.bellGainDb[1] = -6.0f, s.bellGainDb[2] = 3.0f;
    for (auto _ : state)
    {
        // Constructed inside the loop, so the filter design is timed together with the curve.
        const EqResponse response(s, 48000.0);
        double sum = 0.0;
        // 314 points spaced evenly in pitch: j = 0 gives 20 Hz and j = 313 gives 20 kHz.
        for (int j = 0; j <= 313; ++j)
            sum += response.db(20.0 * std::pow(1000.0, j / 313.0));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_EqResponseDesignAndCurve)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // Declared first so that JUCE stays initialised until every benchmark has finished and its
    // components are gone.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
