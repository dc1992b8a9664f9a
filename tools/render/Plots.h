#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

class AnalysisFft;

// Before/after pictures: the dry and processed waveforms overlaid on one
// time axis (the render is latency-compensated, so they line up sample for
// sample), and their long-term spectra overlaid, in the editor's palette.
namespace Plots
{
constexpr int width = 1200;
constexpr int height = 760;

// What the picture needs of one signal, gathered as the audio streams past
// so that no file is held: each pixel column's smallest and largest sample,
// and the long-term power spectrum (the mean of Hann-windowed 8192-point
// frames with half overlap over every channel).
class Trace
{
public:
    Trace();
    ~Trace();
    Trace(Trace&&) noexcept;
    Trace& operator=(Trace&&) noexcept;

    // The length (frames) must be known before the audio comes.
    void start(int channels, juce::int64 length);
    void add(const float* const* channelData, int n);
    // After the last add: a signal shorter than a frame still gets one.
    void finish();

    juce::int64 length() const noexcept { return total; }
    const std::vector<float>& lows() const noexcept { return low; }
    const std::vector<float>& highs() const noexcept { return high; }
    // Running sums of the spectrum over the bins, relative to a full-scale
    // sine, so a band's mean costs two look-ups.
    std::vector<double> spectrumSums() const;

private:
    void addToColumns(const float* const* channelData, int n);
    void addToSpectrum(int channel, const float* x, int n);

    int channels = 0;
    juce::int64 total = 0, received = 0;
    std::vector<float> low, high;
    int nextColumn = 0; // the first column not yet complete
    std::unique_ptr<AnalysisFft> fft;
    std::vector<std::vector<float>> window; // per channel: the samples of the next frame
    std::vector<int> windowFill;
    std::vector<std::vector<double>> sums; // per channel, per bin
    int frames = 0;                        // frames summed, over every channel
};

// Draws the picture. `title` heads it (the file name, the settings).
juce::Image draw(const Trace& dry, const Trace& processed, double sampleRate, const juce::String& title);

// Draws the picture and writes it as a PNG through a temporary sibling.
// Returns the reason for a failure, empty on success.
juce::String write(const juce::File& png, const Trace& dry, const Trace& processed, double sampleRate,
                   const juce::String& title);
} // namespace Plots
