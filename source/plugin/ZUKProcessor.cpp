#include "ZUKProcessor.h"
#include "StateReader.h"
#include "ZUKEditor.h"
#include <cmath>
#include <limits>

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
        raw.macros[i] = find(Parameters::table[static_cast<size_t>(Parameters::firstMacro) + i].id);
    for (size_t i = 0; i < raw.mixes.size(); ++i)
        raw.mixes[i] = find(Parameters::table[static_cast<size_t>(Parameters::firstMix) + i].id);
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
    // Preparing the engine resets the analyser. A host that re-prepares in
    // the middle of a run (a bounce, a new buffer size) must not throw the
    // run away: finish it and keep what it measured. A run that ended in the
    // last block may still owe its final summary (the slot was busy then).
    auto& analyser = engine.analyser();
    const bool running = analyser.isAnalysing();
    if (running)
        analyser.finish();
    if (analyserHoldsRun && (running || publishPending || completePending))
    {
        if (runMayPublish())
        {
            const auto summary = analyser.makeSummary();
            slotLock.lock();
            summarySlots[slotOf(analysedMode.load())] = summary;
            slotLock.unlock();
        }
        summaryReady.store(true);
    }
    // From here the analyser holds no run: nothing of it may be published.
    analyserHoldsRun = false;
    publishPending = false;
    completePending = false;
    wasAnalysing = false;
    analysisRunning.store(false);

    engine.prepare(sampleRate);
    outputGainPending = true;

    displayFeed.prepare(sampleRate);

    const int latency = engine.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples(latency);

    // Preparing cleared the sub generator's pitch curve: install it again.
    targetsLock.lock();
    targetsPending = true;
    targetsLock.unlock();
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

    handOverTargets();
    applyAnalysisCommand();

    engine.setTarget(makeEngineSettings(readSnapshotValues(), activeTargets));

    engine.process(left, right, n);

    applyOutputGain(left, right, n);
    displayFeed.write(left, right, n);

    publishAnalysis(n);

    lastInputPeakDb.store(engine.inputPeakDb(), std::memory_order_relaxed);
}

SnapshotValues ZUKProcessor::readSnapshotValues() const noexcept
{
    const auto get = [](const std::atomic<float>* value) { return value->load(std::memory_order_relaxed); };

    SnapshotValues v;
    v.mode = modeFromRaw(get(raw.mode));
    const auto mode = slotOf(v.mode);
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

void ZUKProcessor::handOverTargets() noexcept
{
    if (!targetsLock.tryLock())
        return; // the message thread is writing: next block

    if (targetsPending)
    {
        activeTargets = pendingTargets;

        const auto& c = kickSummaryCopy;
        // Points that fail their test keep the previous curve's values; the
        // count still reaches the last accepted point.
        const auto& previous = engine.subGenerator().pitchCurve();
        float times[PitchCurve::maxPoints];
        float freqs[PitchCurve::maxPoints];
        int count = 0;
        if (c.valid != 0 && c.mode == modeIndex(Mode::kick) && std::isfinite(c.pitchedFraction) && c.pitchedFraction > 0.3f)
        {
            for (int k = 0; k < PitchCurve::maxPoints; ++k)
            {
                times[k] = previous.timesMs[k];
                freqs[k] = previous.freqsHz[k];
                if (std::isfinite(c.pitchAtHz[k]) && std::isfinite(c.pitchTimesMs[k]) && c.pitchAtHz[k] > 20.0f)
                {
                    times[k] = c.pitchTimesMs[k];
                    freqs[k] = c.pitchAtHz[k];
                    count = k + 1;
                }
            }
        }
        engine.subGenerator().setPitchPoints(times, freqs, count);
        targetsPending = false;
    }
    targetsLock.unlock();
}

void ZUKProcessor::applyAnalysisCommand() noexcept
{
    auto& analyser = engine.analyser();
    const auto command = analysisCommand.exchange(AnalysisCommand::none);
    // Outside the analyser's rates (8 kHz to 384 kHz) every time and
    // frequency it measured would be off: no run starts, so no target comes
    // from such a rate.
    if (command == AnalysisCommand::start && analyser.getSampleRate() == engine.getSampleRate())
    {
        const Mode mode = modeFromRaw(raw.mode->load(std::memory_order_relaxed));
        analysedMode.store(mode);
        runRestoresSeen = slotRestores[slotOf(mode)].load(std::memory_order_acquire);
        analyser.start(mode);
        analyserHoldsRun = true;
        fullNotified = false;
        publishPending = true;
    }
    else if (command == AnalysisCommand::finish)
    {
        // The run's last measurements complete in their steps over the next
        // blocks; the analyser reports analysing until they have, so the
        // final summary is published when it is whole.
        analyser.beginFinish();
        publishPending = true;
    }

    // A saved state restored this run's slot: the run ends, as on a mode
    // change, and the restored summary stays.
    if (analyser.isAnalysing() && !runMayPublish())
        analyser.beginFinish();
}

bool ZUKProcessor::runMayPublish() const noexcept
{
    return slotRestores[slotOf(analysedMode.load())].load(std::memory_order_acquire) == runRestoresSeen;
}

void ZUKProcessor::publishAnalysis(int numSamples) noexcept
{
    const auto& analyser = engine.analyser();
    const bool active = analyser.isAnalysing();
    analysisRunning.store(active);
    analysisProgress.store(analyser.progress());

    samplesSincePublish = numSamples > std::numeric_limits<int>::max() - samplesSincePublish
                              ? std::numeric_limits<int>::max()
                              : samplesSincePublish + numSamples;
    const double rate = displayFeed.publishedSampleRate.load(std::memory_order_relaxed);
    const bool periodic = active && samplesSincePublish >= static_cast<int>(rate / 20.0);

    if (wasAnalysing && !active)
    {
        completePending = true;
    }
    else if (active && !fullNotified && analysisProgress.load() >= 1.0f)
    {
        completePending = true;
        fullNotified = true;
    }

    if (periodic || publishPending || completePending)
    {
        if (slotLock.tryLock())
        {
            if (analyserHoldsRun && runMayPublish())
                summarySlots[slotOf(analysedMode.load())] = analyser.makeSummary();
            publishPending = false;
            samplesSincePublish = 0;
            if (completePending)
            {
                completePending = false;
                summaryReady.store(true);
            }
            slotLock.unlock();
        }
        else
        {
            publishPending = true;
        }
    }
    wasAnalysing = active;
}

void ZUKProcessor::applyOutputGain(float* left, float* right, int numSamples) noexcept
{
    // Never louder than the top of the parameter's range (+6 dB), whatever
    // raw value a broken host or restore leaves.
    const float dB = std::min(raw.output->load(std::memory_order_relaxed), 6.0f);
    float target = dB <= -100.0f ? 0.0f : std::pow(10.0f, dB * 0.05f);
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

AnalysisSummary ZUKProcessor::getSummary(Mode mode)
{
    slotLock.lock();
    const auto copy = summarySlots[slotOf(mode)];
    slotLock.unlock();
    return copy;
}

MatchTargets ZUKProcessor::getQueuedTargets()
{
    targetsLock.lock();
    const auto copy = pendingTargets;
    targetsLock.unlock();
    return copy;
}

namespace
{
juce::Identifier analysisChildName(Mode mode) { return juce::Identifier("Analysis" + juce::String(modeIndex(mode))); }

// JUCE's MemoryBlock::fromBase64Encoding trusts the byte count before the
// "." (a huge or negative one makes it allocate gigabytes) and fills a short
// text with zeros. Only the exact form a 200-byte summary takes is decoded.
bool decodeSummaryText(const juce::String& text, AnalysisSummary& out)
{
    static const juce::String alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    constexpr int characters = (AnalysisSummary::byteSize * 8 + 5) / 6; // 267
    const auto prefix = juce::String(AnalysisSummary::byteSize) + ".";
    if (!text.startsWith(prefix) || text.length() != prefix.length() + characters
        || !text.substring(prefix.length()).containsOnly(alphabet))
        return false;

    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(text) || block.getSize() != static_cast<size_t>(AnalysisSummary::byteSize))
        return false;

    AnalysisSummary summary;
    if (!AnalysisSummary::fromBytes(block.getData(), block.getSize(), summary))
        return false;
    // A record with a non-finite field would poison filters for good.
    if (summary.version != AnalysisSummary::currentVersion || !summary.isWellFormed())
        return false;
    out = summary;
    return true;
}
} // namespace

void ZUKProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    for (const Mode mode : allModes)
    {
        const auto old = state.getChildWithName(analysisChildName(mode));
        if (old.isValid())
            state.removeChild(old, nullptr);
    }

    for (const Mode mode : allModes)
    {
        const auto summary = getSummary(mode);
        if (summary.valid == 0)
            continue;
        juce::ValueTree child(analysisChildName(mode));
        child.setProperty("version", static_cast<int>(summary.version), nullptr);
        const auto bytes = summary.toBytes();
        child.setProperty("data", juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding(), nullptr);
        state.appendChild(child, nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void ZUKProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Whatever the host hands us, nothing may escape into the host.
    try
    {
        // Only the grammar we write is read; anything else changes nothing.
        auto tree = StateReader::readContainer(data, sizeInBytes);
        if (!tree.hasType(parameters.state.getType()))
            return;

        // The analysis children never enter the live state tree.
        std::array<juce::ValueTree, numModes> children;
        for (const Mode mode : allModes)
        {
            auto& child = children[slotOf(mode)];
            child = tree.getChildWithName(analysisChildName(mode));
            if (child.isValid())
                tree.removeChild(child, nullptr);
        }

        // A state without the editor's properties (a preset) keeps the
        // window's current size and view: a preset must not resize it.
        const auto live = parameters.copyState();
        for (const auto* property : { "uiScale", "waveView" })
            if (!tree.hasProperty(property) && live.hasProperty(property))
                tree.setProperty(property, live.getProperty(property), nullptr);

        Parameters::replaceUnreadableValues(tree, parameters);
        parameters.replaceState(tree);

        for (const Mode mode : allModes)
        {
            const auto& child = children[slotOf(mode)];
            AnalysisSummary summary;
            if (!child.isValid() || !decodeSummaryText(child.getProperty("data").toString(), summary))
                continue;
            slotLock.lock();
            summarySlots[slotOf(mode)] = summary;
            slotRestores[slotOf(mode)].fetch_add(1, std::memory_order_release);
            slotLock.unlock();
        }

        rebuildMatchTargets();
    }
    catch (...)
    {
        // An exhausted allocator while reading: the state stays as it was
        // as far as it had not been applied yet.
    }
}

void ZUKProcessor::rebuildMatchTargets()
{
    const auto k = getSummary(Mode::kick);
    const auto sn = getSummary(Mode::snare);
    const auto d = getSummary(Mode::drums);

    // A value counts only when it is finite and passes its test.
    const auto above = [](float value, float threshold) { return std::isfinite(value) && value > threshold; };

    MatchTargets targets;
    if (k.valid != 0 && k.mode == modeIndex(Mode::kick))
    {
        if (above(k.kickPitchHz, 20.0f))
            targets.kick.pitchHz = juce::jlimit(30.0f, 120.0f, k.kickPitchHz);
        if (above(k.peakDb, -90.0f))
            targets.kick.peakDb = k.peakDb;
    }
    if (sn.valid != 0 && sn.mode == modeIndex(Mode::snare))
    {
        if (above(sn.snareBodyHz, 100.0f))
            targets.snare.bodyHz = juce::jlimit(120.0f, 350.0f, sn.snareBodyHz);
        if (std::isfinite(sn.ringFraction) && sn.ringFraction >= 0.5f && above(sn.snareRingHz, 250.0f))
            targets.snare.ringHz = juce::jlimit(300.0f, 1200.0f, sn.snareRingHz);
        if (above(sn.peakDb, -90.0f))
            targets.snare.peakDb = sn.peakDb;
    }
    if (d.valid != 0 && d.mode == modeIndex(Mode::drums))
    {
        if (above(d.peakDb, -90.0f))
            targets.drums.peakDb = d.peakDb;
        if (above(d.rmsDb, -90.0f))
            targets.drums.rmsDb = d.rmsDb;
    }

    targetsLock.lock();
    pendingTargets = targets;
    kickSummaryCopy = k;
    targetsPending = true;
    targetsLock.unlock();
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
    if (summaryReady.exchange(false))
        rebuildMatchTargets();

    const Mode mode = modeFromRaw(raw.mode->load(std::memory_order_relaxed));
    if (analysisRunning.load())
    {
        // The user switched mode during a run: finish it.
        if (analysedMode.load() != mode)
            analysisCommand.store(AnalysisCommand::finish);
        return;
    }

    if (analysisCommand.load() == AnalysisCommand::start)
        return; // a start is already waiting
    if (getSummary(mode).valid != 0)
        return; // this mode already has its summary
    if (lastInputPeakDb.load() > -60.0f)
        analysisCommand.store(AnalysisCommand::start);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZUKProcessor(); }
