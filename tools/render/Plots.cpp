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
const juce::Colour dryColour = valueTextColour;
const juce::Colour processedColour = accentColour;

// Long-term power spectrum: the mean of Hann-windowed 8192-point frames
// with half overlap over every channel, relative to a full-scale sine, as
// running sums over the bins (so a band's mean costs two look-ups).
std::vector<double> spectrumSums(const juce::AudioBuffer<float>& audio)
{
    auto fft = std::make_unique<AnalysisFft>();
    const int n = audio.getNumSamples();
    const int size = AnalysisFft::size;
    std::vector<double> sum(AnalysisFft::numBins, 0.0);
    int frames = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int start = 0; start == 0 || start + size <= n; start += size / 2)
        {
            fft->powerSpectrum(audio.getReadPointer(c, std::min(start, std::max(0, n - 1))), std::min(size, n - start));
            for (size_t k = 0; k < sum.size(); ++k)
                sum[k] += fft->power[k];
            ++frames;
        }
    // A full-scale sine under a Hann window peaks at N/4 in its bin.
    const double scale = 1.0 / (std::max(frames, 1) * std::pow(std::min(size, std::max(n, 2)) / 4.0, 2.0));
    std::vector<double> running(sum.size() + 1, 0.0);
    for (size_t k = 0; k < sum.size(); ++k)
        running[k + 1] = running[k] + sum[k] * scale;
    return running;
}

// The spectrum smoothed to a sixth of an octave at frequency f (power mean),
// in dB; `running` as spectrumSums gives it.
double smoothedAt(const std::vector<double>& running, double f, double binHz)
{
    const auto bins = static_cast<int>(running.size()) - 1;
    const auto power = [&](int k) { return running[static_cast<size_t>(k + 1)] - running[static_cast<size_t>(k)]; };
    const auto db = [](double p) { return 10.0 * std::log10(std::max(p, 1e-20)); };
    const double lo = f * std::pow(2.0, -1.0 / 12.0), hi = f * std::pow(2.0, 1.0 / 12.0);
    // Where the band is narrower than the bins (the lowest octaves), between
    // the two nearest bins, so the curve does not step.
    if (hi - lo < 2.0 * binHz)
    {
        const double position = juce::jlimit(1.0, static_cast<double>(bins - 2), f / binHz);
        const auto k = static_cast<int>(position);
        const double frac = position - k;
        return db(power(k)) + frac * (db(power(k + 1)) - db(power(k)));
    }
    const int first = std::max(1, static_cast<int>(std::floor(lo / binHz)));
    const int last = std::min(bins - 1, std::max(first, static_cast<int>(std::ceil(hi / binHz))));
    return db((running[static_cast<size_t>(last + 1)] - running[static_cast<size_t>(first)]) / (last - first + 1));
}

juce::String timeLabel(double seconds, double step)
{
    if (step < 1.0)
        return juce::String(juce::roundToInt(seconds * 1000.0)) + " ms";
    return juce::String(seconds, step < 10.0 && std::fmod(seconds, 1.0) != 0.0 ? 1 : 0) + " s";
}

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
    g.drawRoundedRectangle(area.toFloat().reduced(0.5f), 6.0f, 1.0f);
    g.setColour(brightTextColour);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText(heading, area.getX() + 14, area.getY() + 8, area.getWidth() - 28, 20, juce::Justification::centredLeft);
}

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

void drawWaveforms(juce::Graphics& g, juce::Rectangle<int> plot, const juce::AudioBuffer<float>& dry,
                   const juce::AudioBuffer<float>& processed, double sampleRate)
{
    const int n = std::max(dry.getNumSamples(), processed.getNumSamples());
    const double seconds = n / sampleRate;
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
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        const int x = plot.getX() + juce::roundToInt(t / seconds * plot.getWidth());
        g.setColour(borderColour);
        g.drawVerticalLine(x, static_cast<float>(plot.getY()), static_cast<float>(plot.getBottom()));
        g.setColour(dimTextColour);
        g.drawText(timeLabel(t, step), std::min(x - 40, plot.getRight() - 60), plot.getBottom() + 4, 80, 16,
                   juce::Justification::centred);
    }
    g.setColour(valueTextColour);
    g.drawText("time", plot.getX(), plot.getBottom() + 22, plot.getWidth(), 16, juce::Justification::centred);
    g.saveState();
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi,
                                                   static_cast<float>(plot.getX() - 62),
                                                   static_cast<float>(plot.getCentreY())));
    g.drawText("amplitude", plot.getX() - 122, plot.getCentreY() - 8, 120, 16, juce::Justification::centred);
    g.restoreState();

    // Each pixel column shows the smallest and largest sample under it, over all channels.
    const auto trace = [&](const juce::AudioBuffer<float>& audio, juce::Colour colour)
    {
        juce::Path path;
        const int columns = plot.getWidth();
        std::vector<float> lows(static_cast<size_t>(columns)), highs(static_cast<size_t>(columns));
        for (int col = 0; col < columns; ++col)
        {
            const int a = static_cast<int>(static_cast<juce::int64>(col) * n / columns);
            const int b = std::max(a + 1, static_cast<int>(static_cast<juce::int64>(col + 1) * n / columns));
            float lo = 0.0f, hi = 0.0f;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int i = a; i < std::min(b, audio.getNumSamples()); ++i)
                {
                    const float v = juce::jlimit(-1.0f, 1.0f, audio.getSample(c, i));
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            lows[static_cast<size_t>(col)] = lo;
            highs[static_cast<size_t>(col)] = hi;
        }
        const auto yOf = [&](float v) { return static_cast<float>(plot.getCentreY()) - v * plot.getHeight() * 0.5f; };
        path.startNewSubPath(static_cast<float>(plot.getX()), yOf(highs[0]));
        for (int col = 1; col < columns; ++col)
            path.lineTo(static_cast<float>(plot.getX() + col), yOf(highs[static_cast<size_t>(col)]));
        for (int col = columns - 1; col >= 0; --col)
            path.lineTo(static_cast<float>(plot.getX() + col),
                        yOf(std::min(lows[static_cast<size_t>(col)],
                                     highs[static_cast<size_t>(col)] - 1.0f / plot.getHeight())));
        path.closeSubPath();
        g.setColour(colour.withAlpha(0.55f));
        g.fillPath(path);
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(1.0f));
    };
    trace(dry, dryColour);
    trace(processed, processedColour);
}

void drawSpectra(juce::Graphics& g, juce::Rectangle<int> plot, const juce::AudioBuffer<float>& dry,
                 const juce::AudioBuffer<float>& processed, double sampleRate)
{
    const double binHz = sampleRate / AnalysisFft::size;
    const double fLo = 20.0, fHi = std::min(20000.0, sampleRate / 2.0);
    const auto xOf = [&](double f)
    { return static_cast<float>(plot.getX() + std::log(f / fLo) / std::log(fHi / fLo) * plot.getWidth()); };

    const auto dryDb = spectrumSums(dry);
    const auto processedDb = spectrumSums(processed);
    std::vector<double> curves[2];
    double top = -200.0;
    for (int k = 0; k < 2; ++k)
        for (int col = 0; col <= plot.getWidth(); ++col)
        {
            const double f = fLo * std::pow(fHi / fLo, static_cast<double>(col) / plot.getWidth());
            curves[k].push_back(smoothedAt(k == 0 ? dryDb : processedDb, f, binHz));
            top = std::max(top, curves[k].back());
        }
    top = 10.0 * std::ceil(top / 10.0);
    const double range = 90.0;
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
        g.strokePath(path, juce::PathStrokeType(k == 0 ? 1.6f : 2.0f));
    }
}
} // namespace

juce::Image draw(const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed, double sampleRate,
                 const juce::String& title)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(windowColour);
    g.setColour(brightTextColour);
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText(title, 20, 10, width - 40, 26, juce::Justification::centredLeft);

    const auto top = juce::Rectangle<int>(16, 44, width - 32, (height - 60) / 2 - 4);
    const auto bottom = juce::Rectangle<int>(16, top.getBottom() + 12, width - 32, top.getHeight());
    drawPanel(g, top, "waveform, dry and processed (time-aligned)");
    drawPanel(g, bottom, "spectrum, dry and processed (long-term average, 1/6 octave)");
    const auto inner = [](juce::Rectangle<int> r)
    { return r.withTrimmedLeft(86).withTrimmedRight(20).withTrimmedTop(40).withTrimmedBottom(46); };
    drawWaveforms(g, inner(top), dry, processed, sampleRate);
    drawLegend(g, inner(top));
    drawSpectra(g, inner(bottom), dry, processed, sampleRate);
    drawLegend(g, inner(bottom));
    return image;
}

juce::String write(const juce::File& png, const juce::AudioBuffer<float>& dry,
                   const juce::AudioBuffer<float>& processed, double sampleRate, const juce::String& title)
{
    // JUCE's font and glyph caches are shared: one picture at a time.
    static std::mutex drawing;
    juce::Image image;
    {
        std::lock_guard<std::mutex> lock(drawing);
        image = draw(dry, processed, sampleRate, title);
    }
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream(image, bytes))
        return "cannot encode the picture";
    juce::TemporaryFile temp(png);
    if (!temp.getFile().replaceWithData(bytes.getData(), bytes.getDataSize())
        || !temp.overwriteTargetFileWithTemporary())
        return "cannot write " + png.getFullPathName();
    return {};
}
} // namespace Plots
