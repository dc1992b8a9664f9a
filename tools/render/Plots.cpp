/*
 * Draws a picture comparing dry and processed audio, with the waveforms above and the smoothed
 * long-term spectra below, and writes it as a PNG. Audio reaches a Trace in stretches: start sets
 * the length and clears the state, add feeds both the pixel columns and the half-overlapping FFT
 * frames, and finish measures audio too short to fill one frame. Only these summaries are kept, so
 * drawing never needs the samples again. The column count comes from the same panel geometry the
 * drawing uses, which ties a Trace to the picture's size. write runs the drawing under a lock,
 * then encodes and saves outside it.
 */
#include "Plots.h"
#include "AnalysisFft.h"
#include "ZukLook.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace Plots
{
namespace
{
// Shared by the legend and the curves, so a swatch matches the line it names.
const juce::Colour dryColour = valueTextColour;
const juce::Colour processedColour = accentColour;

// The panels' places, shared by the drawing and by the traces, which
// gather one value pair per pixel column of the waveform.
juce::Rectangle<int> topPanel() { return { 16, 44, width - 32, (height - 60) / 2 - 4 }; }
// Same size as the top panel and 12 px under it. With an even height the two end 12 px above the
// picture's lower edge: 44 + 2 * ((height - 60) / 2 - 4) + 12 = height - 12.
juce::Rectangle<int> bottomPanel()
{
    const auto top = topPanel();
    return { 16, top.getBottom() + 12, width - 32, top.getHeight() };
}
// The margins hold what is drawn around the plot: value labels and the turned axis title on the
// left, heading and legend above, tick labels and the axis title below. The offsets in the drawing
// functions rely on these widths.
juce::Rectangle<int> plotArea(juce::Rectangle<int> panel)
{
    return panel.withTrimmedLeft(86).withTrimmedRight(20).withTrimmedTop(40).withTrimmedBottom(46);
}
// Trace::start sizes its columns by this and drawWaveforms indexes them by plot width, so both
// must come from the same rectangle.
int waveformColumns() { return plotArea(topPanel()).getWidth(); }

// The spectrum smoothed to a sixth of an octave at frequency f (power mean),
// in dB; `running` as spectrumSums gives it.
double smoothedAt(const std::vector<double>& running, double f, double binHz)
{
    // The running sums have one entry more than there are bins, starting from zero. A bin's power
    // is the difference of two neighbours, and a whole band costs a single subtraction however
    // wide it is.
    const auto bins = static_cast<int>(running.size()) - 1;
    const auto power = [&](int k) { return running[static_cast<size_t>(k + 1)] - running[static_cast<size_t>(k)]; };
    // The floor of 1e-20 turns silence into -200 dB instead of minus infinity, which keeps the
    // curves and the axis finite.
    const auto db = [](double p) { return 10.0 * std::log10(std::max(p, 1e-20)); };
    // A twelfth of an octave to each side: for 1000 Hz, about 944 to 1059 Hz. The band is about
    // 0.116 f wide, so the interpolation below serves frequencies under some 17 bins.
    const double lo = f * std::pow(2.0, -1.0 / 12.0), hi = f * std::pow(2.0, 1.0 / 12.0);
    // Where the band is narrower than the bins (the lowest octaves), between
    // the two nearest bins, so the curve does not step.
    if (hi - lo < 2.0 * binHz)
    {
        // The limits leave out bin 0 (DC) and keep k + 1 within the last bin.
        const double position = juce::jlimit(1.0, static_cast<double>(bins - 2), f / binHz);
        const auto k = static_cast<int>(position);
        const double frac = position - k;
        return db(power(k)) + frac * (db(power(k + 1)) - db(power(k)));
    }
    // Rounding outwards takes in the bins the band only partly covers. Bin 0 is left out, and last
    // is never below first, so the mean has at least one bin to divide by.
    const int first = std::max(1, static_cast<int>(std::floor(lo / binHz)));
    const int last = std::min(bins - 1, std::max(first, static_cast<int>(std::ceil(hi / binHz))));
    return db((running[static_cast<size_t>(last + 1)] - running[static_cast<size_t>(first)]) / (last - first + 1));
}

// The step picks the unit, so the labels of one axis agree: with a step of 0.2, 0.4 s reads "400
// ms". Rounding hides the error that repeated adding leaves in the time.
juce::String timeLabel(double seconds, double step)
{
    if (step < 1.0)
        return juce::String(juce::roundToInt(seconds * 1000.0)) + " ms";
    return juce::String(seconds, step < 10.0 && std::fmod(seconds, 1.0) != 0.0 ? 1 : 0) + " s";
}

// The smallest of 1, 2, 5 or 10 times a power of ten that needs no more than `ticks` steps for the
// range. 3 s in 8 ticks: raw is 0.375, magnitude 0.1, and the first fit is 0.5, so six steps. The
// range must be above zero, as its logarithm is taken.
double niceStep(double range, int ticks)
{
    const double raw = range / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : { 1.0, 2.0, 5.0, 10.0 })
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10.0 * magnitude;
}

void drawPanel(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& heading)
{
    g.setColour(panelColour);
    g.fillRoundedRectangle(area.toFloat(), 6.0f);
    g.setColour(borderColour);
    // Half a pixel inwards, the one-pixel stroke lies on whole pixels and stays inside the panel.
    g.drawRoundedRectangle(area.toFloat().reduced(0.5f), 6.0f, 1.0f);
    g.setColour(brightTextColour);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText(heading, area.getX() + 14, area.getY() + 8, area.getWidth() - 28, 20, juce::Justification::centredLeft);
}

// Two entries 100 px apart, right-aligned in the strip plotArea leaves above the plot.
void drawLegend(juce::Graphics& g, juce::Rectangle<int> plot)
{
    g.setFont(juce::Font(14.0f));
    int x = plot.getRight() - 210;
    const int y = plot.getY() - 24;
    for (const auto& [name, colour] : { std::pair<const char*, juce::Colour> { "dry", dryColour },
                                        std::pair<const char*, juce::Colour> { "processed", processedColour } })
    {
        g.setColour(colour);
        g.fillRect(x, y + 8, 22, 4);
        g.setColour(brightTextColour);
        g.drawText(name, x + 28, y, 80, 20, juce::Justification::centredLeft);
        x += 100;
    }
}

// Each trace spreads its own length over the full width, while the time axis takes the longer one:
// the two line up with each other and the axis when their lengths agree.
void drawWaveforms(juce::Graphics& g, juce::Rectangle<int> plot, const Trace& dry, const Trace& processed,
                   double sampleRate)
{
    jassert(plot.getWidth() == waveformColumns());
    const auto n = std::max(dry.length(), processed.length());
    const double seconds = static_cast<double>(n) / sampleRate;
    g.setFont(juce::Font(13.0f));

    // Amplitude grid and labels.
    for (const double a : { -1.0, -0.5, 0.0, 0.5, 1.0 })
    {
        const float y = static_cast<float>(plot.getCentreY() - a * plot.getHeight() / 2.0);
        g.setColour(a == 0.0 ? trackColour : borderColour);
        g.drawHorizontalLine(juce::roundToInt(y), static_cast<float>(plot.getX()), static_cast<float>(plot.getRight()));
        g.setColour(dimTextColour);
        g.drawText(juce::String(a, 1), plot.getX() - 48, juce::roundToInt(y) - 8, 42, 16,
                   juce::Justification::centredRight);
    }
    // Time grid.
    const double step = niceStep(seconds, 8);
    // The small tolerance keeps the last tick when the added-up steps land just past the end.
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        const int x = plot.getX() + juce::roundToInt(t / seconds * plot.getWidth());
        g.setColour(borderColour);
        g.drawVerticalLine(x, static_cast<float>(plot.getY()), static_cast<float>(plot.getBottom()));
        g.setColour(dimTextColour);
        // A label near the right end is held back so that its 80 px box stops at the panel's edge,
        // 20 px past the plot.
        g.drawText(timeLabel(t, step), std::min(x - 40, plot.getRight() - 60), plot.getBottom() + 4, 80, 16,
                   juce::Justification::centred);
    }
    g.setColour(valueTextColour);
    g.drawText("time", plot.getX(), plot.getBottom() + 22, plot.getWidth(), 16, juce::Justification::centred);
    g.saveState();
    // A quarter turn about the middle of the text box, so the title reads upwards and stays
    // centred beside the plot. The saved state must be restored, or everything drawn later would
    // be turned too.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi,
                                                   static_cast<float>(plot.getX() - 62),
                                                   static_cast<float>(plot.getCentreY())));
    g.drawText("amplitude", plot.getX() - 122, plot.getCentreY() - 8, 120, 16, juce::Justification::centred);
    g.restoreState();

    // Each pixel column shows the smallest and largest sample under it, over all channels.
    const auto trace = [&](const Trace& audio, juce::Colour colour)
    {
        // One closed outline: along the highs from left to right, then back along the lows.
        juce::Path path;
        const int columns = plot.getWidth();
        const auto& lows = audio.lows();
        const auto& highs = audio.highs();
        const auto yOf = [&](float v) { return static_cast<float>(plot.getCentreY()) - v * plot.getHeight() * 0.5f; };
        path.startNewSubPath(static_cast<float>(plot.getX()), yOf(highs[0]));
        for (int col = 1; col < columns; ++col)
            path.lineTo(static_cast<float>(plot.getX() + col), yOf(highs[static_cast<size_t>(col)]));
        // The lower edge stays at least 1 / height under the upper one, which is half a pixel on
        // this scale, so silence still has an area to fill.
        for (int col = columns - 1; col >= 0; --col)
            path.lineTo(static_cast<float>(plot.getX() + col),
                        yOf(std::min(lows[static_cast<size_t>(col)],
                                     highs[static_cast<size_t>(col)] - 1.0f / plot.getHeight())));
        path.closeSubPath();
        // Partly transparent, so the dry waveform shows through the processed one drawn over it.
        g.setColour(colour.withAlpha(0.55f));
        g.fillPath(path);
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(1.0f));
    };
    trace(dry, dryColour);
    trace(processed, processedColour);
}

void drawSpectra(juce::Graphics& g, juce::Rectangle<int> plot, const Trace& dry, const Trace& processed,
                 double sampleRate)
{
    const double binHz = sampleRate / AnalysisFft::size;
    const double fLo = 20.0, fHi = std::min(20000.0, sampleRate / 2.0);
    // Logarithmic, so equal ratios take equal widths: with the axis from 20 Hz to 20 kHz, 200 Hz
    // lies a third of the way across.
    const auto xOf = [&](double f)
    { return static_cast<float>(plot.getX() + std::log(f / fLo) / std::log(fHi / fLo) * plot.getWidth()); };

    // Both hold running sums of linear power, in spite of their names; smoothedAt makes the
    // decibels.
    const auto dryDb = dry.spectrumSums();
    const auto processedDb = processed.spectrumSums();
    std::vector<double> curves[2];
    double top = -200.0;
    for (int k = 0; k < 2; ++k)
        for (int col = 0; col <= plot.getWidth(); ++col)
        {
            const double f = fLo * std::pow(fHi / fLo, static_cast<double>(col) / plot.getWidth());
            curves[k].push_back(smoothedAt(k == 0 ? dryDb : processedDb, f, binHz));
            // One maximum over both curves, so they share an axis and their levels can be
            // compared.
            top = std::max(top, curves[k].back());
        }
    // Up to the next multiple of ten: a peak of -13.2 dB gives a top of -10 and an axis down to
    // -100.
    top = 10.0 * std::ceil(top / 10.0);
    const double range = 90.0;
    // Levels under the axis are held at its lower edge, so a curve cannot run out of the plot.
    const auto yOf = [&](double db)
    { return static_cast<float>(plot.getY() + (top - juce::jlimit(top - range, top, db)) / range * plot.getHeight()); };

    g.setFont(juce::Font(13.0f));
    for (double db = top; db >= top - range - 1e-9; db -= 10.0)
    {
        const float y = yOf(db);
        g.setColour(borderColour);
        g.drawHorizontalLine(juce::roundToInt(y), static_cast<float>(plot.getX()), static_cast<float>(plot.getRight()));
        g.setColour(dimTextColour);
        g.drawText(juce::String(juce::roundToInt(db)), plot.getX() - 48, juce::roundToInt(y) - 8, 42, 16,
                   juce::Justification::centredRight);
    }
    for (const double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // Low sample rates end the axis at half their rate, and marks beyond that have no place.
        // The 1 Hz margin lets a mark at the very end through.
        if (f > fHi + 1.0)
            continue;
        const int x = juce::roundToInt(xOf(f));
        g.setColour(borderColour);
        g.drawVerticalLine(x, static_cast<float>(plot.getY()), static_cast<float>(plot.getBottom()));
        g.setColour(dimTextColour);
        g.drawText(f >= 1000.0 ? juce::String(f / 1000.0, 0) + "k" : juce::String(f, 0), x - 30, plot.getBottom() + 4,
                   60, 16, juce::Justification::centred);
    }
    g.setColour(valueTextColour);
    g.drawText("frequency (Hz)", plot.getX(), plot.getBottom() + 22, plot.getWidth(), 16, juce::Justification::centred);
    g.saveState();
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi,
                                                   static_cast<float>(plot.getX() - 62),
                                                   static_cast<float>(plot.getCentreY())));
    g.drawText("level (dB)", plot.getX() - 122, plot.getCentreY() - 8, 120, 16, juce::Justification::centred);
    g.restoreState();

    for (int k = 0; k < 2; ++k)
    {
        juce::Path path;
        for (int col = 0; col <= plot.getWidth(); ++col)
        {
            const float x = static_cast<float>(plot.getX() + col), y = yOf(curves[k][static_cast<size_t>(col)]);
            col == 0 ? path.startNewSubPath(x, y) : path.lineTo(x, y);
        }
        g.setColour(k == 0 ? dryColour : processedColour);
        // Processed is drawn last and thicker, so it stays visible where the curves coincide.
        g.strokePath(path, juce::PathStrokeType(k == 0 ? 1.6f : 2.0f));
    }
}
} // namespace

Trace::Trace() = default;
Trace::~Trace() = default;
Trace::Trace(Trace&&) noexcept = default;
Trace& Trace::operator=(Trace&&) noexcept = default;

// The length must be known beforehand, since it decides which samples each column covers. Starting
// again clears every sum and position but keeps the FFT object.
void Trace::start(int numChannels, juce::int64 length)
{
    channels = numChannels;
    total = length;
    received = 0;
    // Starting from zero means a column's range always includes zero: the waveform is filled from
    // the centre line even where the samples under a column are all on one side.
    low.assign(static_cast<size_t>(waveformColumns()), 0.0f);
    high.assign(static_cast<size_t>(waveformColumns()), 0.0f);
    nextColumn = 0;
    if (fft == nullptr)
        fft = std::make_unique<AnalysisFft>();
    window.assign(static_cast<size_t>(channels), std::vector<float>(AnalysisFft::size, 0.0f));
    windowFill.assign(static_cast<size_t>(channels), 0);
    sums.assign(static_cast<size_t>(channels), std::vector<double>(AnalysisFft::numBins, 0.0));
    frames = 0;
}

void Trace::add(const float* const* channelData, int n)
{
    addToColumns(channelData, n);
    for (int c = 0; c < channels; ++c)
        addToSpectrum(c, channelData[c], n);
    // Last, because addToColumns takes `received` as the position of the stretch's first sample.
    received += n;
}

// Column col covers the samples from col * total / columns up to the next
// column's first (at least one sample): they follow each other, so each
// stretch of audio completes the columns it reaches.
void Trace::addToColumns(const float* const* channelData, int n)
{
    const auto columns = static_cast<juce::int64>(low.size());
    const juce::int64 end = received + n;
    for (int col = nextColumn; col < columns; ++col)
    {
        // With 1000 samples in 300 columns the first three cover 0..2, 3..5 and 6..9. With fewer
        // samples than columns, neighbours share a sample, and the a + 1 below keeps any from
        // being empty.
        const juce::int64 a = col * total / columns;
        const juce::int64 b = std::max(a + 1, (col + 1) * total / columns);
        if (a >= end)
            break;
        // Just the part of the column inside this stretch; earlier parts are already in its low
        // and high.
        const juce::int64 from = std::max(a, received), to = std::min(b, end);
        float lo = low[static_cast<size_t>(col)], hi = high[static_cast<size_t>(col)];
        for (int c = 0; c < channels; ++c)
            for (juce::int64 i = from; i < to; ++i)
            {
                // Samples beyond full scale are drawn at the plot's edge.
                const float v = juce::jlimit(-1.0f, 1.0f, channelData[c][i - received]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        low[static_cast<size_t>(col)] = lo;
        high[static_cast<size_t>(col)] = hi;
        // The column goes on in the next stretch, so nextColumn stays on it and the next call
        // resumes there.
        if (b > end)
            break;
        nextColumn = col + 1;
    }
}

// A frame every half frame: the window holds the next frame's samples, and
// once full is measured and slides on by half.
void Trace::addToSpectrum(int channel, const float* x, int n)
{
    auto& buffer = window[static_cast<size_t>(channel)];
    auto& fill = windowFill[static_cast<size_t>(channel)];
    constexpr int size = AnalysisFft::size;
    for (int done = 0; done < n;)
    {
        // A full window is slid on at once, so there is room for at least one sample here and the
        // loop advances.
        const int take = std::min(n - done, size - fill);
        std::copy(x + done, x + done + take, buffer.data() + fill);
        fill += take;
        done += take;
        if (fill == size)
        {
            // The result lands in fft->power, which the channels share, so it has to be added up
            // before the next frame is measured.
            fft->powerSpectrum(buffer.data(), size);
            auto& sum = sums[static_cast<size_t>(channel)];
            for (size_t k = 0; k < sum.size(); ++k)
                sum[k] += fft->power[k];
            // Counted over all channels: ten frames of stereo make 20. Dividing by it in
            // spectrumSums therefore averages over time and channels together.
            ++frames;
            std::copy(buffer.begin() + size / 2, buffer.end(), buffer.begin());
            fill = size / 2;
        }
    }
}

// Call after the last add and before drawing; without it, audio shorter than a frame would have an
// empty spectrum. For longer audio, a tail that does not fill another frame stays out of the
// average.
void Trace::finish()
{
    if (frames > 0 || total >= AnalysisFft::size)
        return;
    // Shorter than a frame: the one frame there is.
    for (int c = 0; c < channels; ++c)
    {
        // Passes the number of samples received, as the rest of the window is still the zeros from
        // start.
        fft->powerSpectrum(window[static_cast<size_t>(c)].data(), windowFill[static_cast<size_t>(c)]);
        auto& sum = sums[static_cast<size_t>(c)];
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += fft->power[k];
        ++frames;
    }
}

// The mean power per bin over all frames and channels, as running sums with a leading zero. The
// scale puts a full-scale sine in every channel at 0 dB in its bin; audio shorter than a frame is
// scaled by its own length. The lower limits on frames and length keep the divisor above zero when
// nothing was measured.
std::vector<double> Trace::spectrumSums() const
{
    constexpr int size = AnalysisFft::size;
    // A full-scale sine under a Hann window peaks at N/4 in its bin.
    const double scale = 1.0
        / (std::max(frames, 1) * std::pow(static_cast<double>(std::min<juce::int64>(size, std::max<juce::int64>(total, 2))) / 4.0, 2.0));
    std::vector<double> running(AnalysisFft::numBins + 1, 0.0);
    for (size_t k = 0; k + 1 < running.size(); ++k)
    {
        double sum = 0.0;
        for (const auto& channel : sums)
            sum += channel[k];
        running[k + 1] = running[k] + sum * scale;
    }
    return running;
}

juce::Image draw(const Trace& dry, const Trace& processed, double sampleRate, const juce::String& title)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(windowColour);
    g.setColour(brightTextColour);
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText(title, 20, 10, width - 40, 26, juce::Justification::centredLeft);

    const auto top = topPanel();
    const auto bottom = bottomPanel();
    // The panels come first: they are filled, and would cover curves drawn before them.
    drawPanel(g, top, "waveform, dry and processed (time-aligned)");
    drawPanel(g, bottom, "spectrum, dry and processed (long-term average, 1/6 octave)");
    drawWaveforms(g, plotArea(top), dry, processed, sampleRate);
    drawLegend(g, plotArea(top));
    drawSpectra(g, plotArea(bottom), dry, processed, sampleRate);
    drawLegend(g, plotArea(bottom));
    return image;
}

// Returns an empty string on success, otherwise the reason for the failure.
juce::String write(const juce::File& png, const Trace& dry, const Trace& processed, double sampleRate,
                   const juce::String& title)
{
    // JUCE's font and glyph caches are shared: one picture at a time.
    static std::mutex drawing;
    juce::Image image;
    {
        // Held for the drawing alone, so other threads can draw while this one encodes and writes.
        std::lock_guard<std::mutex> lock(drawing);
        image = draw(dry, processed, sampleRate, title);
    }
    // Encoded in memory first, so a failure here leaves the disk untouched.
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream(image, bytes))
        return "cannot encode the picture";
    // The data goes to a temporary file that replaces the target only once fully written, so a
    // failed write does not leave half a picture under the final name.
    juce::TemporaryFile temp(png);
    if (!temp.getFile().replaceWithData(bytes.getData(), bytes.getDataSize())
        || !temp.overwriteTargetFileWithTemporary())
        return "cannot write " + png.getFullPathName();
    return {};
}
} // namespace Plots
