#include "ZUKProcessor.h"
#include "ZUKEditor.h"
#include <cmath>

ZUKProcessor::ZUKProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "ZUK", makeParameterLayout())
{
    outputParameter = parameters.getRawParameterValue("output");
    startTimer(100);
}

ZUKProcessor::~ZUKProcessor()
{
    // The timer touches the engine's state, so it stops before anything is torn down.
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout ZUKProcessor::makeParameterLayout()
{
    return Parameters::createLayout();
}

const juce::String ZUKProcessor::getName() const { return "ZUK!"; }

void ZUKProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);

    peakHold = 0.0f;
    peakHoldCount = 0;
    // 1024 peak entries span four seconds of audio.
    const double perPeak = std::nearbyint(sampleRate * 4.0 / peakHistorySize);
    samplesPerPeak = perPeak >= 1.0 ? static_cast<int>(std::min(perPeak, 1.0e6)) : 1;

    publishedSampleRate.store(sampleRate, std::memory_order_release);

    // ENGINE LATENCY: report the engine's latency here once it has one.
    // MATCH TARGETS: re-install the targets and the kick pitch curve on the next block.
}

void ZUKProcessor::releaseResources() {}

void ZUKProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    const int n = buffer.getNumSamples();

    // A mono input bus reaches us in channel 0 only: widen it so everything
    // downstream sees two identical channels.
    if (getTotalNumInputChannels() == 1 && n > 0 && !buffer.hasBeenCleared())
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);

    // MATCH TARGETS: hand pending match targets over to the audio thread.

    // ANALYSIS COMMAND: apply a pending start or finish request.

    // SETTINGS SNAPSHOT: build this block's engine settings into the engine's target.

    // ENGINE: process left and right in place (the audio passes through until then).

    applyOutputGain(left, right, n);
    writeHistories(left, right, n);

    // ANALYSIS PUBLICATION: publish the analyser's state and the running summary.

    // INPUT PEAK: publish the engine's input peak into lastInputPeakDb.
}

void ZUKProcessor::applyOutputGain(float* left, float* right, int numSamples) noexcept
{
    const float dB = outputParameter->load(std::memory_order_relaxed);
    float target = dB <= -100.0f ? 0.0f : std::pow(10.0f, dB * 0.05f);
    if (!std::isfinite(target))
        target = outputGain; // a corrupt raw value keeps the last good gain

    if (std::abs(target - outputGain) <= 1.0e-6f && std::abs(target - 1.0f) <= 1.0e-6f)
        return;

    // Glide linearly over the block so a gain change never clicks.
    if (numSamples > 0)
    {
        const float step = (target - outputGain) / static_cast<float>(numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            outputGain += step;
            left[i] *= outputGain;
            right[i] *= outputGain;
        }
    }
    outputGain = target;
}

void ZUKProcessor::writeHistories(const float* left, const float* right, int numSamples) noexcept
{
    const int w = historyWritePos.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
        outputHistory[static_cast<size_t>((w + i) & (historySize - 1))].store((left[i] + right[i]) * 0.5f,
                                                                               std::memory_order_relaxed);
    historyWritePos.store((w + numSamples) & (historySize - 1), std::memory_order_release);

    int p = peakWritePos.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        peakHold = std::max(peakHold, std::max(std::abs(left[i]), std::abs(right[i])));
        if (++peakHoldCount >= samplesPerPeak)
        {
            peakHistory[static_cast<size_t>(p)].store(peakHold, std::memory_order_relaxed);
            p = (p + 1) % peakHistorySize;
            peakHold = 0.0f;
            peakHoldCount = 0;
        }
    }
    peakWritePos.store(p, std::memory_order_release);
}

double ZUKProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZUKProcessor::acceptsMidi() const { return false; }
bool ZUKProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* ZUKProcessor::createEditor() { return new ZUKEditor(*this); }

bool ZUKProcessor::hasEditor() const { return true; }

int ZUKProcessor::getNumPrograms() { return 1; }
int ZUKProcessor::getCurrentProgram() { return 0; }
void ZUKProcessor::setCurrentProgram(int) {}

// Hosts and validators expect the single program to have a name.
const juce::String ZUKProcessor::getProgramName(int) { return "Default"; }

void ZUKProcessor::changeProgramName(int, const juce::String&) {}

void ZUKProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void ZUKProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;
    parameters.replaceState(juce::ValueTree::fromXml(*xml));
}

bool ZUKProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

void ZUKProcessor::timerCallback()
{
    // ANALYSIS RUNS: start and finish runs, rebuild the match targets.
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZUKProcessor(); }
