#include "ZUKProcessor.h"
#include "StateReader.h"
#include "SummaryState.h"
#include "ZUKEditor.h"
#include <cmath>
#include <cstring>

ZUKProcessor::ZUKProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameters(*this, nullptr, "ZUK", makeParameterLayout())
{
    const auto find = [this](const juce::String& id)
    {
        auto* value = parameters.getRawParameterValue(id);
        jassert(value != nullptr);
        return value;
    };
    raw.mode = find("mode");
    for (size_t i = 0; i < raw.macros.size(); ++i)
        raw.macros[i] = find(Parameters::table[static_cast<size_t>(Parameters::firstMacro) + i].id);
    for (size_t i = 0; i < raw.mixes.size(); ++i)
        raw.mixes[i] = find(Parameters::table[static_cast<size_t>(Parameters::firstMix) + i].id);
    raw.clip = find("clip");
    raw.clipType = find("clipType");
    raw.ceiling = find("ceiling");
    raw.trim = find("trim");
    raw.output = find("output");
    raw.compare = find("compare");
    raw.delta = find("delta");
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
}

ZUKProcessor::~ZUKProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout ZUKProcessor::makeParameterLayout()
{
    return Parameters::createLayout();
}

const juce::String ZUKProcessor::getName() const { return "ZUK!"; }

void ZUKProcessor::prepareToPlay(double sampleRate, int)
{
    // Preparing the engine resets the analyser: a run it holds ends first,
    // its summary kept.
    runs.finishBeforePrepare();

    // The engine adopts the settings in force now, so the first block,
    // which takes them whole, has nothing to redesign.
    engine.setTarget(makeEngineSettings(readSnapshotValues(), runs.targets()));
    madeKnown = false;
    engine.prepare(sampleRate);
    runs.prepareKeyCapture(sampleRate);
    outputGainPending = true;

    displayFeed.prepare(sampleRate);
    outputPeak.prepare(sampleRate);
    outputPeakRunning = false;

    const int latency = engine.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples(latency);
    // JUCE 7 has no change notice for the tail; hosts read it again after
    // prepare, and it moves only with the rate.
    tailSeconds.store(engine.ringTailSeconds(), std::memory_order_relaxed);

    // Preparing cleared the sub generator's pitch curve: install it again.
    runs.afterPrepare(sampleRate);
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

    runs.beginBlock();
    const auto snapshot = readSnapshotValues();
    // Delta wins when both monitoring switches are on.
    const Monitor monitor = raw.delta->load(std::memory_order_relaxed) > 0.5f ? Monitor::delta
        : raw.compare->load(std::memory_order_relaxed) > 0.5f                 ? Monitor::compare
                                                                              : Monitor::processed;
    engine.setMonitor(monitor);
    engine.setMetering(monitor != Monitor::processed || windowsShowing.load(std::memory_order_relaxed) > 0);
    updateEngineTarget(snapshot);

    // The block runs in pieces that end at the analysis runs' ticks, so
    // their decisions fall on the same samples however the host cuts its
    // blocks; the engine gives the same bits for any cut.
    float inputPeakDb = -120.0f;
    for (int done = 0; done < n;)
    {
        const int count = runs.samplesBeforeTick(n - done);
        runs.captureInput(left + done, right + done, count, snapshot.mode);
        engine.process(left + done, right + done, count);
        inputPeakDb = std::max(inputPeakDb, engine.inputPeakDb());
        if (runs.afterSamples(count, *raw.mode, engine.inputPeakDb()))
            updateEngineTarget(snapshot);
        done += count;
    }

    applyOutputGain(left, right, n);
    displayFeed.write(left, right, n);

    if (windowsShowing.load(std::memory_order_relaxed) > 0)
    {
        if (!outputPeakRunning)
            outputPeak.reset();
        outputPeakRunning = true;
        outputPeak.process(left, right, n);
        outputTruePeakDb.store(outputPeak.peakDb(), std::memory_order_relaxed);
    }
    else
        outputPeakRunning = false;

    const auto& match = engine.levelMatch();
    compareGainDb.store(match.matchGainDb(), std::memory_order_relaxed);
    // The meter reads the chain's output; the output gain shifts it.
    const float outputDb = std::clamp(raw.output->load(std::memory_order_relaxed), -100.0f, 6.0f);
    outputLufs.store(match.processedLufs() <= -120.0f ? -120.0f : std::max(-120.0f, match.processedLufs() + outputDb),
                     std::memory_order_relaxed);

    lastInputPeakDb.store(inputPeakDb, std::memory_order_relaxed);
}

void ZUKProcessor::updateEngineTarget(const SnapshotValues& snapshot) noexcept
{
    // Both records are plain 32-bit fields, so their bytes are their values.
    static_assert(sizeof(SnapshotValues) == 29 * sizeof(float) && sizeof(MatchTargets) == 7 * sizeof(float));
    const MatchTargets& targets = runs.targets();
    if (madeKnown && std::memcmp(&snapshot, &madeFrom, sizeof snapshot) == 0
        && std::memcmp(&targets, &madeWith, sizeof targets) == 0)
        return;
    madeFrom = snapshot;
    madeWith = targets;
    madeKnown = true;
    engine.setTarget(makeEngineSettings(snapshot, targets));
}

SnapshotValues ZUKProcessor::readSnapshotValues() const noexcept
{
    const auto get = [](const std::atomic<float>* value) { return value->load(std::memory_order_relaxed); };

    SnapshotValues v;
    v.mode = modeFromRaw(get(raw.mode));
    const auto mode = AnalysisRuns::slotOf(v.mode);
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
    if (std::memcmp(&dB, &outputGainDbOf, sizeof dB) != 0)
    {
        outputGainDbOf = dB;
        outputGainOf = dB <= -100.0f ? 0.0f : std::pow(10.0f, dB * 0.05f);
    }
    float target = outputGainOf;
    if (!std::isfinite(target))
        target = outputGain; // a corrupt raw value keeps the last good gain
    // The first block after prepare plays at the gain the user set, without
    // a glide from the one the last playback ended with.
    if (outputGainPending)
    {
        outputGain = target;
        outputGainPending = false;
    }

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

double ZUKProcessor::getTailLengthSeconds() const { return tailSeconds.load(std::memory_order_relaxed); }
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
    auto state = parameters.copyState();
    SummaryState::write(state, runs);
    soundSlots.write(state);

    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void ZUKProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Whatever the host hands us, nothing may escape into the host. A state
    // far larger than any we write is refused before it is read.
    if (sizeInBytes > StateReader::maxBytes)
        return;
    try
    {
        // Only the grammar we write is read; anything else changes nothing.
        auto tree = StateReader::readContainer(data, sizeInBytes);
        if (!tree.hasType(parameters.state.getType()))
            return;

        // The analysis children never enter the live state tree.
        const auto children = SummaryState::take(tree);
        auto known = Parameters::knownState(tree, parameters);

        // A state without the editor's properties (a preset) keeps the
        // window's current size and view: a preset must not resize it.
        const auto live = parameters.copyState();
        for (const auto* property : Parameters::viewProperties)
            if (!known.hasProperty(property) && live.hasProperty(property))
                known.setProperty(property, live.getProperty(property), nullptr);
        // Nor does a state without the monitoring switches (a preset, a
        // session from before them) switch them.
        for (const auto* id : Parameters::monitoringIds)
            if (!known.getChildWithProperty("id", id).isValid())
                if (const auto param = live.getChildWithProperty("id", id); param.isValid())
                    known.appendChild(param.createCopy(), nullptr);

        parameters.replaceState(known);
        soundSlots.read(tree);

        // The audio thread takes the summaries, and the targets they give,
        // over at its next block.
        SummaryState::restore(children, runs);
    }
    catch (...)
    {
        // An exhausted allocator while reading: the state stays as it was
        // as far as it had not been applied yet.
    }
}

bool ZUKProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZUKProcessor(); }
