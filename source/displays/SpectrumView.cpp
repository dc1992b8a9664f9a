/*
 * Draws the display strip and keeps its data current. A timer compares the feed's block counter
 * with the last one seen. For the spectrum it then windows and transforms the newest samples,
 * smooths every bin in dB and lets the dB range glide after the loudest bin; for the waveform it
 * compares the peak history with its previous copy. It asks for a repaint when either has moved.
 * Painting combines two cached layers with the moving parts, and all of them take their plot area
 * from DisplayLayout, so curves and grid lines agree.
 */
#include "SpectrumView.h"
#include "ZukTheme.h"

#include <cmath>

namespace
{
constexpr int peakSize = DisplayFeed::peakHistorySize;

// A NaN fails both comparisons and comes back as NaN, so callers test the range they divide by
// first.
float clamp01(float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Hand the framework's default typeface at a pixel height.
juce::Font plainFont(float height) { return juce::Font(height, juce::Font::plain); }
} // namespace

SpectrumView::SpectrumView(const DisplayFeed& f) : feed(f)
{
    constexpr double twoPi = 6.283185307179586;
    // A Hann window: zero at both ends and near 1 in the middle, so the cut edges of the block do
    // not smear a tone across the bins. Its mean of about 0.5 is made up for by the scaling in
    // updateSpectrum.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos(twoPi * i / (fftSize - 1));
    // The floor updateSpectrum clamps to. Left at zero, the bins would start at 0 dB and the first
    // ticks would show a loud spectrum falling away.
    spectrumDb.fill(-90.0f);
    // The strip lies on the window's ground, which shows at its rounded corners.
    backdrop.setGround(windowColour);
}

SpectrumView::~SpectrumView() { stopTimer(); }

// With notify false the view changes without a callback, so an owner that listens to onViewChanged
// can set it without being called in turn. The callback is tested because calling an empty
// std::function throws.
void SpectrumView::setWaveView(bool isWave, bool notify)
{
    waveView = isWave;
    repaint();
    if (notify && onViewChanged)
        onViewChanged(isWave);
}

// The switch is 64 x 24 px with half-open edges: at width 800 it covers x 728 up to 792, split at
// 760. paintSwitch, getTooltipAt and mouseDown repeat these offsets, so they have to change
// together.
bool SpectrumView::isOnSwitch(juce::Point<float> p) const noexcept
{
    const auto w = (float) getWidth();
    return p.x >= w - 72.0f && p.x < w - 8.0f && p.y >= 8.0f && p.y < 32.0f;
}

juce::String SpectrumView::getTooltipAt(juce::Point<float> p) const
{
    if (!isOnSwitch(p))
        return {};
    return p.x > (float) getWidth() - 40.0f ? "Waveform: the last 4 seconds of output" : "Spectrum, with the EQ nodes";
}

juce::String SpectrumView::getTooltip() { return getTooltipAt(getMouseXYRelative().toFloat()); }

void SpectrumView::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(isOnSwitch(e.position) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

// Pressing the half that is already chosen still repaints and calls back.
void SpectrumView::mouseDown(const juce::MouseEvent& e)
{
    if (!isOnSwitch(e.position))
        return;
    waveView = e.position.x > (float) getWidth() - 40.0f;
    repaint();
    if (onViewChanged)
        onViewChanged(waveView);
}

// The constructor does not start the timer, so the spectrum is first computed once the view has
// become visible.
void SpectrumView::visibilityChanged()
{
    if (isVisible())
        startTimer(33);
    else
        stopTimer();
}

void SpectrumView::timerCallback()
{
    // Nothing new from the audio and the smoothing at rest: the picture is
    // the one on screen.
    const unsigned int blocks = feed.blocksWritten();
    // An unsettled spectrum keeps working without new blocks, because the bins and the range are
    // still gliding towards the values of the same samples. The envelope has no smoothing, so for
    // it an unchanged counter is enough.
    if (blocks == blocksSeen && (settled || waveView))
        return;
    blocksSeen = blocks;

    if (waveView)
    {
        std::array<float, DisplayFeed::peakHistorySize> peaks;
        feed.copyPeaksOldestFirst(peaks.data());
        // paintEnvelope copies the history from the feed again, so shownPeaks serves this
        // comparison only.
        if (peaks != shownPeaks)
        {
            shownPeaks = peaks;
            ++timerRepaints;
            repaint();
        }
        return;
    }

    const double rate = feed.sampleRate();
    // A zero or non-finite rate leaves the previous one in place, since levelAtFrequency divides
    // by the bin width derived from it.
    if (std::isfinite(rate) && rate > 0.0)
        sampleRate = rate;

    // Copies taken before updateSpectrum changes the bins in place; the test for rest below needs
    // the old values.
    const auto before = spectrumDb;
    const float topBefore = topDb;
    const bool signalBefore = hasSignal;
    updateSpectrum();

    float maxDb = -90.0f;
    for (float v : spectrumDb)
        maxDb = juce::jmax(maxDb, v);
    hasSignal = maxDb > -78.0f;
    // Leaves 6 dB of headroom over the loudest bin. With that bin at -20 dB the target is -14;
    // from -6 the first tick moves 6% of the gap, to -6.48, and the range finally spans -14 to
    // -68.
    const float topTarget = juce::jmin(6.0f, maxDb + 6.0f);
    topDb += (topTarget - topDb) * 0.06f;
    if (std::abs(topTarget - topDb) < 0.01f)
        topDb = topTarget; // the glide arrives, so the picture comes to rest
    bottomDb = topDb - 54.0f;

    // Exact float comparison can come true because the smoothing steps shrink until they no longer
    // change the stored value.
    settled = spectrumDb == before && topDb == topBefore;
    if (!settled || hasSignal != signalBefore)
    {
        ++timerRepaints;
        repaint();
    }
}

// Each call takes one smoothing step, so the speed of the curve follows the timer interval and not
// the amount of audio that arrived.
void SpectrumView::updateSpectrum()
{
    // Newest 4096 samples, oldest first, windowed.
    feed.copyNewestOutput(newest.data(), fftSize);
    double* input = fft.input();
    for (int i = 0; i < fftSize; ++i)
    {
        float x = newest[(size_t) i];
        if (!std::isfinite(x))
            x = 0.0f; // one bad sample must not poison the smoothed bins for good
        input[i] = x * window[(size_t) i];
    }
    fft.transform();
    fft.powerSpectrum(power.data());

    const double binHz = sampleRate / fftSize;
    for (int i = 0; i < numBins; ++i)
    {
        const float mag = (float) std::sqrt(power[(size_t) i]);
        // The window halves a sine's amplitude and a real transform shows half of the rest, so in
        // an unscaled transform a full-scale sine centred on a bin has magnitude fftSize / 4 =
        // 1024 and reads 0 dB before the tilt. The lower limit keeps log10 away from zero.
        float db = 20.0f * std::log10(juce::jmax(1.0e-6f, mag * 4.0f / (float) fftSize));
        // +4.5 dB per octave around 1 kHz, so a drum mix reads roughly level.
        db += 4.5f * (float) std::log2(juce::jmax(20.0, i * binHz) / 1000.0);
        // A NaN fails the comparison and lands on the floor, and an infinite level stops at 200
        // dB; either would otherwise stay in the smoothed bin.
        db = (db > -90.0f) ? juce::jmin(db, 200.0f) : -90.0f;

        float& s = spectrumDb[(size_t) i];
        // Fast rise, slow fall: from -90 towards -30 the bin goes to -60, then -45; from -30
        // towards -90 its first step reaches only -37.2.
        s += (db > s ? 0.5f : 0.12f) * (db - s);
    }
}

// Reads the smoothed bins over a band of about one semitone to either side of f, since the factors
// are close to 2^(1/12) and 2^(-1/12). The band widens with frequency, which evens out the crowded
// treble of a log axis.
float SpectrumView::levelAtFrequency(double f) const noexcept
{
    const double binWidth = sampleRate / fftSize;
    const double hi = f * 1.0595 / binWidth;
    const double lo = f * 0.9439 / binWidth;
    // Below about 152 Hz at 48 kHz the band is narrower than 1.5 bins, so neighbouring bins are
    // interpolated instead of drawn as steps. The limit on k keeps k + 1 inside the array.
    if (hi - lo < 1.5)
    {
        const double p = (hi + lo) * 0.5;
        const int k = juce::jlimit(0, fftSize / 2 - 1, (int) p);
        const float a = spectrumDb[(size_t) k];
        return a + (float) (p - k) * (spectrumDb[(size_t) k + 1] - a);
    }

    const int first = juce::jmax(0, (int) lo);
    // hi is capped before the cast so that it fits an int. A band wholly above Nyquist leaves last
    // below first and reads as the floor.
    const int last = juce::jmin((int) juce::jmin(hi, 1.0e9), fftSize / 2);
    if (last < first)
        return -90.0f;
    // The mean is taken over power, not dB: two bins at -20 and -90 give about -23, where
    // averaging the dB values would give -55.
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += std::pow(10.0, spectrumDb[(size_t) k] / 10.0);
    return (float) (10.0 * std::log10(sum / (last - first + 1) + 1.0e-12));
}

// One segment per two pixels. The minimum of 2 keeps the division by the count valid at zero
// width.
int SpectrumView::spectrumPointCount(float w) noexcept { return juce::jmax(2, (int) (w * 0.5f)); }

int SpectrumView::envelopeColumnCount(float w) noexcept { return juce::jmax(2, (int) w); }

juce::Path SpectrumView::makeSpectrumLine(float w, float h) const
{
    const auto plot = DisplayLayout::plotFor((int) h);
    const float range = topDb - bottomDb;
    const int n = spectrumPointCount(w);

    juce::Path line;
    line.preallocateSpace(3 * (n + 1) + 8);
    for (int j = 0; j <= n; ++j)
    {
        // Equal steps in x are equal frequency ratios from 20 Hz to 20 kHz, so the middle lies
        // near 632 Hz.
        const double f = 20.0 * std::pow(1000.0, (j + 0.5) / n);
        const float value = levelAtFrequency(f);
        // Levels outside the range are pinned to the plot's edges.
        const float t = range > 0.0f ? clamp01((value - bottomDb) / range) : 0.0f;
        const float x = (float) j * w / (float) n;
        const float y = plot.top + plot.height - t * plot.height;
        if (j == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }
    return line;
}

// Each column shows the largest peak in its slice of the history, so a short hit is not lost
// between columns. The lower outline is built right to left because makeEnvelopeShape appends it
// in that order.
void SpectrumView::makeEnvelopeOutlines(float w, float h, const float* peaks, juce::Path& upper,
                                        juce::Path& lower) const
{
    const auto plot = DisplayLayout::plotFor((int) h);
    const float centre = plot.top + plot.height / 2.0f;
    const float scale = plot.height / 2.0f * 0.92f;
    const int cols = envelopeColumnCount(w);

    upper.clear();
    lower.clear();
    upper.preallocateSpace(3 * cols + 4);
    lower.preallocateSpace(3 * cols + 4);
    for (int j = cols - 1; j >= 0; --j)
    {
        const int a = j * peakSize / cols;
        // At least one entry per column, even with more columns than peaks: 4 peaks over 8 columns
        // would give columns 0 and 1 both entry 0.
        const int b = juce::jmin(peakSize, juce::jmax(a + 1, (j + 1) * peakSize / cols));
        float peak = 0.0f;
        for (int k = a; k < b; ++k)
            if (peaks[k] > peak) // NaN never wins
                peak = peaks[k];
        const float d = juce::jmin(1.0f, peak) * scale;
        const float x = (float) j + 0.5f;
        if (j == cols - 1)
            lower.startNewSubPath(x, centre + d);
        else
            lower.lineTo(x, centre + d);
    }
    // The slices must match those of the loop above, or the two outlines stop mirroring each
    // other.
    for (int j = 0; j < cols; ++j)
    {
        const int a = j * peakSize / cols;
        const int b = juce::jmin(peakSize, juce::jmax(a + 1, (j + 1) * peakSize / cols));
        float peak = 0.0f;
        for (int k = a; k < b; ++k)
            if (peaks[k] > peak)
                peak = peaks[k];
        const float d = juce::jmin(1.0f, peak) * scale;
        const float x = (float) j + 0.5f;
        if (j == 0)
            upper.startNewSubPath(x, centre - d);
        else
            upper.lineTo(x, centre - d);
    }
}

juce::Path SpectrumView::makeEnvelopeShape(const juce::Path& upper, const juce::Path& lower)
{
    // Upper outline left to right, then the lower one right to left, closed.
    juce::Path shape(upper);
    // Taking one point per element works because the outlines hold only start and line elements.
    // The start point of lower becomes the line that joins both outlines at the right edge.
    for (juce::Path::Iterator it(lower); it.next();)
        shape.lineTo(it.x1, it.y1);
    shape.closeSubPath();
    return shape;
}

void SpectrumView::paint(juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The parent's origin sits on the device pixel grid; this view's is offset by its position.
    const auto origin = getPosition().toFloat();
    g.reduceClipRegion(getLocalBounds()); // as a component's paint is clipped anyway

    // The view number is part of what tells the cached pictures apart, so paintBackdrop and
    // paintSwitch must not depend on other changing state, such as topDb.
    backdrop.draw(
        g, getLocalBounds(), waveView ? 1u : 0u, [this, w, h](juce::Graphics& lg) { paintBackdrop(lg, w, h); }, origin);

    // The moving parts stay inside the plot, clear of the rounded corners, so
    // they need no clipping to the strip's outline.
    if (waveView)
        paintEnvelope(g, w, h);
    else
        paintLevelLines(g, w, h);

    // Over the level lines and the envelope, under the spectrum curve.
    switchLayer.draw(
        g, { getWidth() - 73, 7, 66, 26 }, waveView ? 1u : 0u, [this, w](juce::Graphics& lg) { paintSwitch(lg, w); },
        origin);

    if (!waveView && hasSignal)
        paintSpectrumCurve(g, w, h);
}

void SpectrumView::paintBackdrop(juce::Graphics& g, float w, float h) const
{
    g.setColour(displayBackgroundColour);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, DisplayLayout::cornerSize);

    // The shading and grid are square-cornered and would otherwise paint over the rounded corners.
    juce::Path clip;
    clip.addRoundedRectangle(0.0f, 0.0f, w, h, DisplayLayout::cornerSize);
    g.reduceClipRegion(clip);

    paintShading(g, w, h);
    if (waveView)
        paintWaveformGrid(g, w, h);
    else
        paintFrequencyGrid(g, w, h);
}

void SpectrumView::paintShading(juce::Graphics& g, float w, float h) const
{
    const auto black = juce::Colours::black;
    // Each gradient reaches zero alpha just where its rectangle ends, so no edge shows; change
    // both numbers together.
    g.setGradientFill(juce::ColourGradient(black.withAlpha((juce::uint8) 0x8C), 0.0f, 0.0f,
                                           black.withAlpha((juce::uint8) 0), 0.0f, 26.0f, false));
    g.fillRect(0.0f, 0.0f, w, 26.0f);
    g.setGradientFill(juce::ColourGradient(black.withAlpha((juce::uint8) 0x66), 0.0f, 0.0f,
                                           black.withAlpha((juce::uint8) 0), 14.0f, 0.0f, false));
    g.fillRect(0.0f, 0.0f, 14.0f, h);
    g.setGradientFill(juce::ColourGradient(black.withAlpha((juce::uint8) 0x66), w, 0.0f,
                                           black.withAlpha((juce::uint8) 0), w - 14.0f, 0.0f, false));
    g.fillRect(w - 14.0f, 0.0f, 14.0f, h);

    g.setColour(black.withAlpha((juce::uint8) 0xB2));
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(0.0f, w - 1.0f), juce::jmax(0.0f, h - 1.0f),
                           DisplayLayout::cornerSize, 1.4f);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x14));
    g.fillRect(10.0f, h - 1.0f, juce::jmax(0.0f, w - 20.0f), 1.0f);
}

void SpectrumView::paintLevelLines(juce::Graphics& g, float w, float h) const
{
    const auto plot = DisplayLayout::plotFor((int) h);
    const float range = topDb - bottomDb;
    // Written as a negation so that a NaN range returns too.
    if (!(range > 0.0f))
        return;
    g.setColour(displayGridColour);
    // Starts at the first multiple of 10 inside the range: -60 to -6 dB gives lines at -60, -50
    // and so on up to -10.
    for (float d = std::ceil(bottomDb / 10.0f) * 10.0f; d < topDb; d += 10.0f)
    {
        const float y =
            (float) juce::roundToInt(plot.top + plot.height - clamp01((d - bottomDb) / range) * plot.height);
        g.fillRect(0.0f, y, w, 1.0f);
    }
}

void SpectrumView::paintFrequencyGrid(juce::Graphics& g, float w, float h) const
{
    const auto plot = DisplayLayout::plotFor((int) h);
    g.setFont(plainFont(10.0f));

    static constexpr double freqs[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    static const char* const texts[] = { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
    for (int i = 0; i < 8; ++i)
    {
        const float x = (float) juce::roundToInt(DisplayLayout::xForFrequency(freqs[i], w));
        g.setColour(displayGridColour);
        g.fillRect(x, plot.top, 1.0f, plot.height);
        g.setColour(dimTextColour);
        g.drawText(texts[i], juce::Rectangle<float>(x - 16.0f, plot.top + plot.height + 2.0f, 32.0f, 12.0f),
                   juce::Justification::centred, false);
    }
}

void SpectrumView::paintSpectrumCurve(juce::Graphics& g, float w, float h) const
{
    const auto plot = DisplayLayout::plotFor((int) h);
    const auto line = makeSpectrumLine(w, h);

    // Only this copy is closed along the bottom; the stroke uses the open line, so no outline runs
    // down the sides.
    auto area = line;
    area.lineTo(w, plot.top + plot.height);
    area.lineTo(0.0f, plot.top + plot.height);
    area.closeSubPath();
    g.setColour(displayCurveColour.withAlpha((juce::uint8) 0x29));
    g.fillPath(area);

    g.setColour(displayCurveColour);
    g.strokePath(line, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void SpectrumView::paintWaveformGrid(juce::Graphics& g, float w, float h) const
{
    const auto plot = DisplayLayout::plotFor((int) h);
    const float x0 = 0.0f;
    const float y0 = plot.top;
    const float centre = y0 + plot.height / 2.0f;
    // The same 0.92 as in makeEnvelopeOutlines; if they differ, the envelope no longer meets its
    // amplitude lines.
    const float scale = plot.height / 2.0f * 0.92f;
    g.setFont(plainFont(10.0f));

    for (float a : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
    {
        g.setColour(a == 0.0f ? displayGridColour.brighter(0.25f) : displayGridColour);
        g.fillRect(x0, (float) juce::roundToInt(centre - a * scale), w, 1.0f);
    }

    g.setColour(displayGridColour);
    for (int i = 1; i <= 9; ++i)
        g.fillRect((float) juce::roundToInt(x0 + (float) i * w / 10.0f), y0, 1.0f, plot.height);

    g.setColour(dimTextColour);
    const float labelY = y0 + plot.height + 2.0f;
    // The end labels are aligned inwards to stay inside the strip; the others are centred on their
    // lines, with i = 2 giving "-3.2 s".
    for (int i = 0; i <= 10; i += 2)
    {
        if (i == 0)
            g.drawText("-4.0 s", juce::Rectangle<float>(x0 + 2.0f, labelY, 40.0f, 12.0f),
                       juce::Justification::centredLeft, false);
        else if (i == 10)
            g.drawText("now", juce::Rectangle<float>(x0 + w - 42.0f, labelY, 40.0f, 12.0f),
                       juce::Justification::centredRight, false);
        else
        {
            const float x = (float) juce::roundToInt(x0 + (float) i * w / 10.0f);
            const auto text = "-" + juce::String((1.0 - i / 10.0) * 4.0, 1) + " s";
            g.drawText(text, juce::Rectangle<float>(x - 20.0f, labelY, 40.0f, 12.0f), juce::Justification::centred,
                       false);
        }
    }

    // -1 dBFS marks: where the default ceiling sits.
    const float markOffset = 0.8913f * scale;
    // The factor 0.8913 is 10^(-1/20). A plot 200 px high has a scale of 92, which puts the marks
    // 82 px from the centre.
    g.setColour(accentColour.withAlpha((juce::uint8) 0x66));
    g.fillRect(x0, centre - markOffset, w, 1.0f);
    g.fillRect(x0, centre + markOffset, w, 1.0f);
    g.setColour(accentColour.withAlpha((juce::uint8) 0xCC));
    g.drawText("-1 dB", juce::Rectangle<float>(x0 + 4.0f, centre - markOffset + 2.0f, 40.0f, 12.0f),
               juce::Justification::centredLeft, false);
}

void SpectrumView::paintEnvelope(juce::Graphics& g, float w, float h) const
{
    float peaks[peakSize];
    feed.copyPeaksOldestFirst(peaks);

    juce::Path upper, lower;
    makeEnvelopeOutlines(w, h, peaks, upper, lower);
    g.setColour(displayCurveColour);
    g.fillPath(makeEnvelopeShape(upper, lower));
    // In silence both outlines coincide and the fill has no area; the strokes still leave a
    // visible centre line.
    g.strokePath(upper, juce::PathStrokeType(1.0f));
    g.strokePath(lower, juce::PathStrokeType(1.0f));
}

void SpectrumView::paintSwitch(juce::Graphics& g, float w) const
{
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x8C));
    g.fillRoundedRectangle(w - 72.0f, 8.0f, 64.0f, 24.0f, 12.0f);

    g.setColour(accentColour);
    // The highlight fills the chosen 32 px half, less 2 px on each side.
    g.fillRoundedRectangle((waveView ? w - 40.0f : w - 72.0f) + 2.0f, 10.0f, 28.0f, 20.0f, 10.0f);

    g.setColour(switchOutlineColour);
    g.drawRoundedRectangle(w - 71.5f, 8.5f, 63.0f, 23.0f, 12.0f, 1.0f);

    static constexpr float spectrumShape[] = { 0.25f, 0.6f, 0.4f, 1.0f, 0.55f, 0.75f, 0.3f };
    juce::Path icon;
    icon.startNewSubPath(w - 64.0f, 25.0f);
    for (int i = 0; i < 7; ++i)
        icon.lineTo(w - 64.0f + (float) i * 16.0f / 6.0f, 25.0f - spectrumShape[i] * 10.0f);
    icon.lineTo(w - 48.0f, 25.0f);
    icon.closeSubPath();
    g.setColour(waveView ? dimTextColour : juce::Colours::white);
    g.fillPath(icon.createPathWithRoundedCorners(1.5f));

    static constexpr float barShape[] = { 0.25f, 0.55f, 1.0f, 0.65f, 0.85f, 0.4f, 0.2f };
    g.setColour(waveView ? juce::Colours::white : dimTextColour);
    for (int i = 0; i < 7; ++i)
    {
        const float hgt = juce::jmax(1.5f, barShape[i] * 12.0f);
        g.fillRoundedRectangle(w - 32.0f + (float) i * 16.0f / 7.0f + 0.3f, 20.0f - hgt / 2.0f, 1.4f, hgt, 0.7f);
    }
}
