/*
 * Drives a SpectrumView by hand: a test writes a tone, silence or bad samples into a DisplayFeed,
 * calls timerCallback in place of the running timer, and then reads the bins, the dB range, the
 * repaint counter or rendered pixels. The audio has to be published before the ticks that should
 * see it, and enough ticks must follow for the smoothing to settle. The fixture holds one feed and
 * one view at the editor's strip size. The tests without the fixture build their own views to
 * check the path sampling and painting at very small sizes.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "CheckedGraphics.h"
#include "DisplayFeed.h"
#include "SpectrumTestSupport.h"
#include "SpectrumView.h"

namespace
{
using namespace displaytest;

struct SpectrumViewTest : ::testing::Test
{
    DisplayFeed feed;
    // Declared after the feed because it is constructed from it; members are destroyed in reverse,
    // so the view also goes first.
    SpectrumView view { feed };

    SpectrumViewTest() { view.setSize(940, 300); }

    // Direct calls make the number of smoothing steps exact, whatever the speed of the machine.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            view.timerCallback();
    }

    // Of equally loud bins the lowest index wins. A NaN bin fails the comparison and is passed
    // over, so this cannot be used to detect one. `where` is left untouched if no bin exceeds
    // -1000, hence the -1 that callers put in first.
    float loudestBinDb(int* where = nullptr) const
    {
        float best = -1000.0f;
        for (int i = 0; i < SpectrumView::numBins; ++i)
            if (view.getBinDb(i) > best)
            {
                best = view.getBinDb(i);
                if (where)
                    *where = i;
            }
        return best;
    }

    // Pixels of the curve's yellow inside the plot of a rendered view.
    int curvePixels()
    {
        juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            // The inner scope ends the Graphics before the pixels are read, so that all drawing
            // has reached the image.
            juce::Graphics g(image);
            view.paint(g);
        }
        int count = 0;
        // For the 940 x 300 view this covers x 0 to 859 and y 12 to 279, which stops short of the
        // switch at x = 868.
        for (int y = 12; y < view.getHeight() - 20; ++y)
            for (int x = 0; x < view.getWidth() - 80; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                if (c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 120)
                    ++count;
            }
        return count;
    }
};

TEST_F(SpectrumViewTest, FullScaleSineAtOneKilohertzPeaksNearZeroDbAndTheRangeSettles)
{
    publishSine(feed, 1000.0, 1.0f);
    ticks(300);

    int bin = -1;
    const float peak = loudestBinDb(&bin);
    EXPECT_EQ(bin, 85);            // 1000 Hz / (48000 / 4096) = 85.3
    EXPECT_NEAR(peak, 0.0f, 0.7f); // no tilt at 1 kHz; Hann scalloping of a third of a bin
    // The top settles 6 dB above the loudest bin. That bin reads slightly under 0 dB, so the top
    // ends just below 6 and never over it.
    EXPECT_NEAR(view.getTopDb(), 6.0f, 0.7f);
    EXPECT_LE(view.getTopDb(), 6.0f);
    EXPECT_FLOAT_EQ(view.getBottomDb(), view.getTopDb() - 54.0f);
    EXPECT_TRUE(view.hasSignalNow());
    EXPECT_GT(curvePixels(), 100);
}

TEST_F(SpectrumViewTest, TheRangeNeverRisesAboveSixDb)
{
    // Six dB above a +12 dB peak would be 18, so the limit of 6 has to act; the bottom follows at
    // 6 - 54 = -48.
    publishSine(feed, 1000.0, 4.0f); // +12 dBFS
    ticks(400);
    EXPECT_NEAR(view.getTopDb(), 6.0f, 1.0e-3f);
    EXPECT_NEAR(view.getBottomDb(), -48.0f, 1.0e-3f);
}

TEST_F(SpectrumViewTest, TiltAddsFourAndAHalfDbPerOctave)
{
    // Bin-centred tones an octave apart: 171 and 342 bins at 48 kHz.
    const double binHz = 48000.0 / 4096.0;
    // Bin 171 is 2003.9 Hz and bin 342 is 4007.8 Hz. Tones centred on their bins lose nothing to
    // the window, and their amplitudes are equal, so the tilt alone separates the two readings.
    publishSine(feed, 171 * binHz, 0.5f);
    ticks(200);
    const float low = view.getBinDb(171);
    publishSine(feed, 342 * binHz, 0.5f);
    ticks(200);
    const float high = view.getBinDb(342);
    EXPECT_NEAR(high - low, 4.5f, 0.02f);
    // The amplitude gives -6.02 dB and the tilt 4.5 x log2(2.0039) = 4.51 dB, so about -1.51 dB is
    // expected.
    EXPECT_NEAR(low, 20.0f * std::log10(0.5f) + 4.5f * std::log2(171 * binHz / 1000.0), 0.05f);
}

TEST_F(SpectrumViewTest, TheViewTakesThePublishedSampleRate)
{
    feed.publishedSampleRate.store(96000.0);
    publishSine(feed, 1000.0, 1.0f, 96000.0);
    ticks(100);
    int bin = -1;
    loudestBinDb(&bin);
    EXPECT_EQ(view.getSampleRate(), 96000.0);
    // A bin is 23.44 Hz wide at this rate, which puts the tone at 42.67. The tolerance of half a
    // bin admits only bin 43.
    EXPECT_NEAR(bin, 1000.0 / (96000.0 / 4096.0), 0.5);
}

TEST_F(SpectrumViewTest, SilenceMakesTheCurveDisappearWhileTheRangeFallsWithIt)
{
    publishSine(feed, 1000.0, 1.0f);
    ticks(100);
    ASSERT_TRUE(view.hasSignalNow());

    publishSilence(feed);
    int tick = 0;
    // The limit of 200 ticks turns a curve that never disappears into a failed check instead of an
    // endless loop.
    while (view.hasSignalNow() && tick < 200)
    {
        view.timerCallback();
        ++tick;
    }
    EXPECT_FALSE(view.hasSignalNow());
    EXPECT_GT(tick, 1); // the bins decay at 12 % per tick, not at once
    EXPECT_EQ(curvePixels(), 0);

    // After 600 more ticks the bins rest on their floor of -90 dB. The range keeps its usual
    // distances from it: the top at -90 + 6 = -84 and the bottom at -84 - 54 = -138.
    ticks(600);
    EXPECT_NEAR(loudestBinDb(), -90.0f, 1.0e-3f);
    EXPECT_NEAR(view.getTopDb(), -84.0f, 0.01f);
    EXPECT_NEAR(view.getBottomDb(), -138.0f, 0.01f);
}

TEST_F(SpectrumViewTest, NonFiniteSamplesDoNotPoisonTheSpectrum)
{
    publishOutput(feed, DisplayFeed::historySize,
                  [](int i)
                  {
                      // Index 0 and other common multiples of 97 and 89 become NaN, as that test
                      // comes first.
                      return i % 97 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                         : (i % 89 == 0 ? std::numeric_limits<float>::infinity() : 0.0f);
                  });
    // These ticks give the bad samples a chance to enter the smoothed state. A NaN there would
    // stay for good, since smoothing a NaN with a good value gives NaN again.
    ticks(3);
    publishSine(feed, 1000.0, 1.0f);
    ticks(100);
    // Each bin is checked by itself because loudestBinDb skips NaN and would report a healthy peak
    // beside a broken bin.
    for (int i = 0; i < SpectrumView::numBins; ++i)
        ASSERT_TRUE(std::isfinite(view.getBinDb(i))) << i;
    EXPECT_TRUE(std::isfinite(view.getTopDb()));
    EXPECT_NEAR(loudestBinDb(), 0.0f, 0.7f);
}

TEST_F(SpectrumViewTest, WaveformModeLeavesTheSpectrumStateAlone)
{
    publishSine(feed, 1000.0, 1.0f);
    ticks(50);
    const float top = view.getTopDb();
    const float bin = view.getBinDb(85);
    view.setWaveView(true, false);
    publishSilence(feed);
    ticks(50);
    // Compared exactly: 50 ticks of silence would have lowered both values if the spectrum were
    // still being updated in this mode.
    EXPECT_EQ(view.getTopDb(), top);
    EXPECT_EQ(view.getBinDb(85), bin);
}

TEST_F(SpectrumViewTest, TheTickAllocatesNothing)
{
    publishSine(feed, 440.0, 0.5f);
    if (alloccount::method == alloccount::Method::none)
        GTEST_SKIP() << "ThreadSanitizer build: the allocator belongs to the sanitizer";
    view.timerCallback(); // first tick outside the count
    alloccount::warmUp();
    alloccount::reset();
    {
        alloccount::Watch watch;
        for (int i = 0; i < 10; ++i)
            view.timerCallback();
    }
    // The counts are read after the Watch has gone out of scope, so the checks lie outside the
    // measured stretch.
    EXPECT_EQ(alloccount::heapCalls(), 0);
    EXPECT_EQ(alloccount::blockingLocks(), 0);
}

TEST_F(SpectrumViewTest, SwitchClicksAndTooltipsChangeAtTheExactEdges)
{
    const float w = 940.0f;
    struct Case
    {
        float x, y;
        bool onSwitch;
        bool wave; // meaningful when on the switch
    };
    // The switch covers x from 868 up to but not including 932, and y from 8 up to but not
    // including 32. The halves meet at x = 900, which still belongs to the spectrum; 900.01 is
    // already the waveform.
    const Case cases[] = {
        { w - 72.0f, 8.0f, true, false },   { w - 72.01f, 20.0f, false, false }, { w - 40.0f, 20.0f, true, false },
        { w - 39.99f, 20.0f, true, true },  { w - 8.01f, 31.99f, true, true },   { w - 8.0f, 20.0f, false, false },
        { w - 60.0f, 7.99f, false, false }, { w - 60.0f, 32.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.x) + ", " + juce::String(c.y));
        const juce::Point<float> p(c.x, c.y);
        EXPECT_EQ(view.isOnSwitch(p), c.onSwitch);
        EXPECT_EQ(view.getTooltipAt(p),
                  !c.onSwitch ? juce::String()
                              : (c.wave ? "Waveform: the last 4 seconds of output" : "Spectrum, with the EQ nodes"));

        // Starting from the opposite view makes a click on the switch cause a real change. The
        // false is essential: from the second round on, the handler of the round before is still
        // installed and refers to locals that no longer exist.
        view.setWaveView(!c.wave, false);
        int calls = 0;
        // Starts at the view just set, so a click beside the switch, which calls no handler,
        // leaves the value expected below.
        bool reported = !c.wave;
        view.onViewChanged = [&](bool isWave)
        {
            ++calls;
            reported = isWave;
        };
        view.mouseDown(mouseAt(view, p));
        EXPECT_EQ(calls, c.onSwitch ? 1 : 0);
        EXPECT_EQ(view.isWaveView(), c.onSwitch ? c.wave : !c.wave);
        EXPECT_EQ(reported, c.onSwitch ? c.wave : !c.wave);
    }
}

TEST_F(SpectrumViewTest, ClickingTheSelectedHalfReportsAgain)
{
    std::vector<bool> reports;
    view.onViewChanged = [&](bool isWave) { reports.push_back(isWave); };
    // x = 920 is in the waveform half. The second click changes nothing in the view but must still
    // be reported.
    view.mouseDown(mouseAt(view, { 920.0f, 20.0f }));
    view.mouseDown(mouseAt(view, { 920.0f, 20.0f }));
    EXPECT_EQ(reports, (std::vector<bool> { true, true }));

    view.setWaveView(false, false); // no notification
    EXPECT_EQ(reports.size(), 2u);
    view.setWaveView(true, true);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_TRUE(view.isWaveView());
}

TEST_F(SpectrumViewTest, TheTimerRunsOnlyWhileVisible)
{
    view.setVisible(true);
    EXPECT_TRUE(view.isTimerRunning());
    EXPECT_EQ(view.getTimerInterval(), 33);
    view.setVisible(false);
    EXPECT_FALSE(view.isTimerRunning());
}

TEST(SpectrumViewSampling, CurvePointsAndEnvelopeColumnsFollowTheWidth)
{
    struct Case
    {
        float w;
        int segments, columns;
    };
    // The curve has one segment per two pixels, rounded down, and the envelope one column per
    // pixel, both with a minimum of 2. A width of 5 gives 2 segments and 5 columns; a width of 0
    // still gives 2 and 2.
    const Case cases[] = { { 940.0f, 470, 940 }, { 5.0f, 2, 5 }, { 3.0f, 2, 3 },
                           { 2.0f, 2, 2 },       { 1.0f, 2, 2 }, { 0.0f, 2, 2 } };
    DisplayFeed feed;
    SpectrumView view(feed);
    float peaks[DisplayFeed::peakHistorySize] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(SpectrumView::spectrumPointCount(c.w), c.segments);
        EXPECT_EQ(SpectrumView::envelopeColumnCount(c.w), c.columns);

        int points = 0;
        const auto line = view.makeSpectrumLine(c.w, 40.0f);
        for (juce::Path::Iterator it(line); it.next();)
            ++points;
        // A line of n segments has n + 1 points, counting the one that starts the path.
        EXPECT_EQ(points, c.segments + 1);

        juce::Path upper, lower;
        view.makeEnvelopeOutlines(c.w, 40.0f, peaks, upper, lower);
        int columns = 0;
        for (juce::Path::Iterator it(upper); it.next();)
            ++columns;
        EXPECT_EQ(columns, c.columns);
    }
}

TEST(SpectrumViewSampling, TheEnvelopeShowsTheLoudestPeakOfEachColumnNewestAtTheRight)
{
    DisplayFeed feed;
    SpectrumView view(feed);
    constexpr int entries = DisplayFeed::peakHistorySize;
    constexpr int perColumn = entries / 256;
    float peaks[entries] = {};
    peaks[entries - 1] = 0.5f;                                        // newest
    peaks[0] = 2.0f;                                                  // oldest, above full scale
    // The first entry of column 125. That column must come out like column 100, which holds only
    // zeros: on the centre line.
    peaks[125 * perColumn] = std::numeric_limits<float>::quiet_NaN(); // ignored
    juce::Path upper, lower;
    view.makeEnvelopeOutlines(256.0f, 300.0f, peaks, upper, lower); // perColumn entries per column

    // plot 12..280: centre 146, scale 134 x 0.92
    const float centre = 146.0f, scale = 134.0f * 0.92f;
    std::vector<juce::Point<float>> top;
    for (juce::Path::Iterator it(upper); it.next();)
        top.push_back({ it.x1, it.y1 });
    ASSERT_EQ(top.size(), 256u);
    EXPECT_FLOAT_EQ(top.front().x, 0.5f);
    // The peak of 2.0 counts as 1.0, so y = 146 - 123.28 = 22.72. The newest peak of 0.5 gives 146
    // - 61.64 = 84.36 in the last column.
    EXPECT_FLOAT_EQ(top.front().y, centre - scale); // limited to full scale
    EXPECT_FLOAT_EQ(top.back().x, 255.5f);
    EXPECT_FLOAT_EQ(top.back().y, centre - 0.5f * scale);
    EXPECT_FLOAT_EQ(top[125].y, centre);
    EXPECT_FLOAT_EQ(top[100].y, centre);
}

TEST(SpectrumViewSampling, TinyAndEmptyViewsPaintWithoutError)
{
    DisplayFeed feed;
    displaytest::publishSine(feed, 1000.0, 1.0f);
    for (auto& peak : feed.peakHistory)
        peak.store(0.5f);
    // The plot leaves 12 pixels above and 20 below, so each height here except 300 is too small
    // for it. The 3 x 300 view tests a narrow width alone.
    for (const auto size : { juce::Point<int>(0, 0), { 1, 1 }, { 3, 3 }, { 3, 300 }, { 2, 30 }, { 300, 5 } })
    {
        SpectrumView view(feed);
        view.setSize(size.x, size.y);
        for (int i = 0; i < 5; ++i)
            view.timerCallback();
        // The spectrum's state does not depend on the size.
        EXPECT_TRUE(view.hasSignalNow());
        EXPECT_TRUE(std::isfinite(view.getTopDb()));
        for (const bool wave : { false, true })
        {
            SCOPED_TRACE(juce::String(size.x) + " x " + juce::String(size.y) + (wave ? " waveform" : " spectrum"));
            view.setWaveView(wave, false);
            painttest::expectCleanPaint(size, [&](juce::Graphics& g) { view.paint(g); });
        }
    }
}
} // namespace

// The view draws only what changed: once the smoothing has come to rest on
// the audio it has, ticks without new audio, and new blocks that leave the
// picture as it is (silence after silence, the same peaks), draw nothing.
TEST_F(SpectrumViewTest, TicksRepaintOnlyWhenThePictureChanges)
{
    publishSine(feed, 1000.0, 0.5f);
    ticks(400);
    // The counter only grows, so each part of the test compares it with a reading taken at rest.
    const int afterRest = view.getTimerRepaints();
    ticks(100);
    EXPECT_EQ(view.getTimerRepaints(), afterRest) << "no new audio";

    publishSine(feed, 2000.0, 0.5f);
    ticks(1);
    EXPECT_EQ(view.getTimerRepaints(), afterRest + 1) << "new audio";

    publishSilence(feed);
    ticks(600);
    const int silent = view.getTimerRepaints();
    EXPECT_FALSE(view.hasSignalNow());
    for (int i = 0; i < 20; ++i)
    {
        // Each round publishes new audio, so the view cannot skip the tick for lack of data; it
        // has to find that the picture is the same.
        publishSilence(feed);
        ticks(1);
    }
    EXPECT_EQ(view.getTimerRepaints(), silent) << "silence after silence";

    view.setWaveView(true, false);
    const float zeros[256] {};
    feed.write(zeros, zeros, 256);
    ticks(1);
    const int wave = view.getTimerRepaints();
    feed.write(zeros, zeros, 256);
    ticks(5);
    EXPECT_EQ(view.getTimerRepaints(), wave) << "the same peaks";
    // Only the first sample is 0.5 and the rest are zero, which is enough to raise the block's
    // peak.
    const float loud[256] { 0.5f };
    for (int i = 0; i < 4; ++i)
        feed.write(loud, loud, 256); // at least one new peak entry
    ticks(1);
    EXPECT_EQ(view.getTimerRepaints(), wave + 1) << "a new peak";
}
