#include "ZUKProcessor.h"
#include "ZUKEditor.h"
#include <cmath>

ZUKProcessor::ZUKProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "ZUK", makeParameterLayout())
{
    const auto find = [this](const juce::String& id)
    {
        auto* value = parameters.getRawParameterValue(id);
        jassert(value != nullptr);
        return value;
    };
    raw.mode = find("mode");
    for (size_t i = 0; i < raw.macros.size(); ++i)
        raw.macros[i] = find(Parameters::macroIds[i]);
    for (size_t i = 0; i < raw.mixes.size(); ++i)
        raw.mixes[i] = find(Parameters::mixIds[i]);
    raw.clip = find("clip");
    raw.clipType = find("clipType");
    raw.ceiling = find("ceiling");
    raw.trim = find("trim");
    raw.output = find("output");
    raw.eqHp = find("eqHp");
    raw.eqHpOn = find("eqHpOn");
    raw.eqHpSlope = find("eqHpSlope");
    raw.eqLp = find("eqLp");
    raw.eqLpOn = find("eqLpOn");
    raw.eqLpSlope = find("eqLpSlope");
    for (size_t b = 0; b < 3; ++b)
    {
        const auto prefix = "eq" + juce::String(static_cast<int>(b) + 1);
        raw.bellFreq[b] = find(prefix + "f");
        raw.bellGain[b] = find(prefix + "g");
        raw.bellQ[b] = find(prefix + "q");
        raw.bellOn[b] = find(prefix + "on");
    }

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

    const int latency = engine.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples(latency);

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

    engine.setTarget(makeEngineSettings(readSnapshotValues(), activeTargets));

    engine.process(left, right, n);

    applyOutputGain(left, right, n);
    writeHistories(left, right, n);

    // ANALYSIS PUBLICATION: publish the analyser's state and the running summary.

    lastInputPeakDb.store(engine.inputPeakDb(), std::memory_order_relaxed);
}

SnapshotValues ZUKProcessor::readSnapshotValues() const noexcept
{
    const auto get = [](const std::atomic<float>* value) { return value->load(std::memory_order_relaxed); };

    SnapshotValues v;
    v.mode = modeIndexFromRaw(get(raw.mode));
    const auto mode = static_cast<size_t>(v.mode);
    for (size_t k = 0; k < static_cast<size_t>(Parameters::numMacros); ++k)
        v.macros.knob[k] = get(raw.macros[mode * Parameters::numMacros + k]);
    v.mix = get(raw.mixes[mode]);
    v.clip = get(raw.clip);
    v.clipType = get(raw.clipType);
    // A raw value beyond the ceiling's range (a broken host or restore) must
    // not lift the limiter's ceiling; NaN is held off by the engine.
    v.ceilingDb = std::clamp(get(raw.ceiling), -3.0f, -0.1f);
    v.trimDb = get(raw.trim);
    v.eq.hp = get(raw.eqHp);
    v.eq.hpOn = get(raw.eqHpOn);
    v.eq.hpSlope = get(raw.eqHpSlope);
    v.eq.lp = get(raw.eqLp);
    v.eq.lpOn = get(raw.eqLpOn);
    v.eq.lpSlope = get(raw.eqLpSlope);
    for (size_t b = 0; b < 3; ++b)
    {
        v.eq.bellFreq[b] = get(raw.bellFreq[b]);
        v.eq.bellGain[b] = get(raw.bellGain[b]);
        v.eq.bellQ[b] = get(raw.bellQ[b]);
        v.eq.bellOn[b] = get(raw.bellOn[b]);
    }
    return v;
}

void ZUKProcessor::applyOutputGain(float* left, float* right, int numSamples) noexcept
{
    // Never louder than the top of the parameter's range (+6 dB), whatever
    // raw value a broken host or restore leaves.
    const float dB = std::min(raw.output->load(std::memory_order_relaxed), 6.0f);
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
    // JUCE parses whatever text a cut-off container still holds, and its
    // parser accepts a document that ends mid-way ("<ZUK"): every parameter
    // after the cut would silently fall back to its default. A container
    // whose declared text runs past the end of the data is refused whole.
    if (data == nullptr || sizeInBytes <= 8)
        return;
    const auto declaredLength = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (static_cast<juce::uint64>(declaredLength) + 8 > static_cast<juce::uint64>(sizeInBytes))
        return;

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
