#include "AnalysisRuns.h"
#include "HitBuffers.h"
#include "KickKey.h"
#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>
#include <limits>

AnalysisRuns::AnalysisRuns(DrumEngine& engineToRun) noexcept : engine(engineToRun) {}

void AnalysisRuns::finishBeforePrepare()
{
    // Preparing the engine resets the analyser. A host that re-prepares in
    // the middle of a run (a bounce, a new buffer size) must not throw the
    // run away: finish it and keep what it measured. A run that ended in the
    // last block may still owe its final summary.
    auto& analyser = engine.analyser();
    const bool wasRunning = analyser.isAnalysing();
    if (wasRunning)
        analyser.finish();
    if (analyserHoldsRun && runMayPublish())
    {
        const auto slot = slotOf(analysedMode.load());
        if (wasRunning || publishPending || completePending || shareDue)
            learned[slot] = runSummary();
        settleRelearn();
        handOverKickKey();
        slotLock.lock();
        summarySlots[slot] = inUse(slot);
        slotLock.unlock();
    }
    // From here the analyser holds no run: nothing of it may be published.
    analyserHoldsRun = false;
    publishPending = false;
    completePending = false;
    wasAnalysing = false;
    shareDue = false;
    rebuildDue = false;
    running.store(false);
}

void AnalysisRuns::afterPrepare(double sampleRate)
{
    targetsDue = true;
    samplesSincePublish = 0;
    samplesSincePrepare = 0;
    peakSinceTickDb = -120.0f;
    // As the render tool always counted its 100 ms: whole samples, rounded down.
    const double rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 0.0, 1.0e7) : 0.0;
    tickSamples = std::max<int64_t>(1, static_cast<int64_t>(rate * 0.1));
    nextTick = tickSamples;
    publishSamples = static_cast<int>(rate / 20.0);
}

void AnalysisRuns::beginBlock() noexcept
{
    if (targetsLock.tryLock())
    {
        if (restoredMask != 0)
        {
            for (size_t slot = 0; slot < learned.size(); ++slot)
                if ((restoredMask & (1u << slot)) != 0)
                    learned[slot] = restored[slot];
            // A restored summary is the one in use: a learn-again of its
            // mode is over.
            keptMask &= ~restoredMask;
            relearnMask.store(relearnMask.load(std::memory_order_relaxed) & ~restoredMask, std::memory_order_relaxed);
            restoredMask = 0;
            targetsDue = true;
        }
        if (targetsShareDue)
        {
            sharedTargets = activeTargets;
            targetsShareDue = false;
        }
        targetsLock.unlock();
    }
    if (targetsDue)
    {
        installTargets();
        targetsDue = false;
    }

    // A saved state restored this run's slot: the run ends, as on a mode
    // change, and the restored summary stays.
    auto& analyser = engine.analyser();
    if (analyser.isAnalysing() && !runMayPublish())
        analyser.beginFinish();
}

const AnalysisSummary& AnalysisRuns::runSummary() noexcept
{
    const auto& analyser = engine.analyser();
    if (!madeValid || analyser.summaryVersion() != madeVersion)
    {
        madeSummary = analyser.makeSummary();
        madeVersion = analyser.summaryVersion();
        madeValid = true;
    }
    return madeSummary;
}

bool AnalysisRuns::runMayPublish() const noexcept
{
    return slotRestores[slotOf(analysedMode.load())].load(std::memory_order_acquire) == runRestoresSeen;
}

int AnalysisRuns::samplesBeforeTick(int available) const noexcept
{
    return static_cast<int>(std::clamp<int64_t>(nextTick - samplesSincePrepare, 1, std::max(1, available)));
}

bool AnalysisRuns::afterSamples(int numSamples, const std::atomic<float>& rawMode, float inputPeakDb) noexcept
{
    numSamples = std::max(0, numSamples);
    publish(numSamples);
    if (numSamples > 0)
        peakSinceTickDb = std::max(peakSinceTickDb, inputPeakDb);

    samplesSincePrepare += numSamples;
    if (samplesSincePrepare < nextTick)
        return false;
    const bool rebuilt = tick(rawMode);
    nextTick = samplesSincePrepare + tickSamples;
    peakSinceTickDb = -120.0f;
    return rebuilt;
}

void AnalysisRuns::publish(int numSamples) noexcept
{
    const auto& analyser = engine.analyser();
    const bool active = analyser.isAnalysing();
    running.store(active);
    progress.store(analyser.progress());
    runningMode.store(analysedMode.load());

    samplesSincePublish = numSamples > std::numeric_limits<int>::max() - samplesSincePublish
        ? std::numeric_limits<int>::max()
        : samplesSincePublish + numSamples;
    const bool periodic = active && samplesSincePublish >= publishSamples;

    if (wasAnalysing && !active)
    {
        completePending = true;
    }
    else if (active && !fullNotified && progress.load() >= 1.0f)
    {
        completePending = true;
        fullNotified = true;
    }

    if (periodic || publishPending || completePending)
    {
        if (analyserHoldsRun && runMayPublish())
        {
            learned[slotOf(analysedMode.load())] = runSummary();
            shareDue = true;
        }
        publishPending = false;
        samplesSincePublish = 0;
        if (completePending)
        {
            completePending = false;
            rebuildDue = true;
        }
    }
    wasAnalysing = active;
    share();
}

void AnalysisRuns::share() noexcept
{
    // The message thread may be reading the slots: the copy waits for a
    // later block, and nothing decided here depends on it.
    if (!shareDue || !slotLock.tryLock())
        return;
    if (analyserHoldsRun && runMayPublish())
    {
        const auto slot = slotOf(analysedMode.load());
        summarySlots[slot] = inUse(slot);
    }
    shareDue = false;
    slotLock.unlock();
}

bool AnalysisRuns::tick(const std::atomic<float>& rawMode) noexcept
{
    auto& analyser = engine.analyser();
    const bool rebuild = rebuildDue;
    if (rebuild)
    {
        // From the summary as it stands at this sample, whatever the blocks
        // the publications came with.
        rebuildDue = false;
        if (analyserHoldsRun && runMayPublish())
        {
            learned[slotOf(analysedMode.load())] = runSummary();
            settleRelearn();
            handOverKickKey();
            shareDue = true;
            share();
        }
        installTargets();
    }

    // Learn-again requests take effect here, at a sample fixed by the audio.
    const unsigned int requests = relearnRequests.exchange(0, std::memory_order_acq_rel);
    if ((requests & (1u << slotOf(Mode::kick))) != 0)
        keyCapture.reset(); // the new key is measured on what is heard from here
    if (requests != 0)
        relearnMask.store(relearnMask.load(std::memory_order_relaxed) | requests, std::memory_order_release);

    const Mode mode = modeFromRaw(rawMode.load(std::memory_order_relaxed));
    if (analyser.isAnalysing())
    {
        // The user switched mode during a run, or asked that mode to learn
        // again: finish it. Its last measurements complete in their steps
        // over the next samples; the analyser reports analysing until they
        // have, so the final summary is published when it is whole.
        if (analysedMode.load() != mode || (requests & (1u << slotOf(analysedMode.load()))) != 0)
        {
            analyser.beginFinish();
            publishPending = true;
        }
        return rebuild;
    }

    // Outside the analyser's rates (8 kHz to 384 kHz) every time and
    // frequency it measured would be off: no run starts, so no target comes
    // from such a rate.
    const auto slot = slotOf(mode);
    const unsigned int bit = 1u << slot;
    const bool relearn = (relearnMask.load(std::memory_order_relaxed) & bit) != 0;
    if ((learned[slot].valid != 0 && !relearn) || !(peakSinceTickDb > -60.0f)
        || analyser.getSampleRate() != engine.getSampleRate())
        return rebuild;
    if (relearn && learned[slot].valid != 0)
    {
        // The summary in use stays in use while the new run measures.
        kept[slot] = learned[slot];
        keptMask |= bit;
    }
    else
    {
        relearnMask.store(relearnMask.load(std::memory_order_relaxed) & ~bit, std::memory_order_release);
    }
    analysedMode.store(mode);
    runRestoresSeen = slotRestores[slotOf(mode)].load(std::memory_order_acquire);
    analyser.start(mode);
    analyserHoldsRun = true;
    fullNotified = false;
    publishPending = true;
    return rebuild;
}

void AnalysisRuns::settleRelearn() noexcept
{
    const auto slot = slotOf(analysedMode.load());
    const unsigned int bit = 1u << slot;
    if ((keptMask & bit) == 0)
        return;
    keptMask &= ~bit;
    if (fullNotified)
        relearnMask.store(relearnMask.load(std::memory_order_relaxed) & ~bit, std::memory_order_release);
    else
        learned[slot] = kept[slot];
}

void AnalysisRuns::prepareKeyCapture(double sampleRate)
{
    keyCapture.prepare(sampleRate);
    keyLock.lock();
    keyWindow.resize(static_cast<size_t>(HitBuffers::capacity));
    keyLock.unlock();
}

void AnalysisRuns::captureInput(const float* left, const float* right, int count, Mode mode) noexcept
{
    const auto slot = slotOf(Mode::kick);
    const bool waiting = !engine.analyser().isAnalysing() && mode == Mode::kick
        && (learned[slot].valid == 0 || (relearnMask.load(std::memory_order_relaxed) & (1u << slot)) != 0);
    const bool measuring = analyserHoldsRun && analysedMode.load() == Mode::kick && engine.analyser().isAnalysing();
    if (waiting || measuring)
        keyCapture.add(left, right, count);
}

void AnalysisRuns::handOverKickKey() noexcept
{
    // Only a Kick run whose summary is now the one in use.
    const auto slot = slotOf(Mode::kick);
    if (analysedMode.load() != Mode::kick || (keptMask & (1u << slot)) != 0 || learned[slot].valid == 0)
        return;
    // Another thread measuring an earlier window: this one is lost, and the
    // key stays the earlier one (rare: a measurement takes milliseconds).
    if (!keyLock.tryLock())
        return;
    const int n = std::min(keyCapture.length(), static_cast<int>(keyWindow.size()));
    std::copy_n(keyCapture.data(), n, keyWindow.data());
    keyWindowLength = n;
    keyRate = engine.analyser().getSampleRate();
    keyGuideHz = learned[slot].kickPitchHz;
    ++keyHandOvers;
    keyLock.unlock();
}

double AnalysisRuns::kickKeyHz()
{
    const std::lock_guard<std::mutex> measuring(keyMeasure);
    keyLock.lock();
    if (keyHandOvers == keyHandOversMeasured)
    {
        keyLock.unlock();
        return keyHz;
    }
    std::vector<float> mono(keyWindow.begin(), keyWindow.begin() + keyWindowLength);
    AnalysisSummary guide;
    guide.kickPitchHz = keyGuideHz;
    const double rate = keyRate;
    keyHandOversMeasured = keyHandOvers;
    keyLock.unlock();
    keyHz = kickKey(mono.data(), static_cast<int>(mono.size()), rate, guide).hz;
    return keyHz;
}

void AnalysisRuns::restoreKickKey(double hz)
{
    const std::lock_guard<std::mutex> measuring(keyMeasure);
    keyLock.lock();
    keyHandOversMeasured = keyHandOvers; // an earlier run's window no longer counts
    keyLock.unlock();
    keyHz = std::isfinite(hz) && hz >= 20.0 && hz <= 500.0 ? hz : 0.0;
}

void AnalysisRuns::learnAgain(Mode mode) noexcept
{
    relearnRequests.fetch_or(1u << slotOf(mode), std::memory_order_acq_rel);
}

bool AnalysisRuns::isRelearning(Mode mode) const noexcept
{
    const unsigned int bit = 1u << slotOf(mode);
    return ((relearnRequests.load(std::memory_order_acquire) | relearnMask.load(std::memory_order_acquire)) & bit) != 0;
}

void AnalysisRuns::installTargets() noexcept
{
    std::array<AnalysisSummary, numModes> summaries;
    for (size_t slot = 0; slot < summaries.size(); ++slot)
        summaries[slot] = inUse(slot);
    activeTargets = targetsFrom(summaries);

    // Points that fail their test keep the previous curve's values; the
    // count still reaches the last accepted point.
    const auto& c = summaries[slotOf(Mode::kick)];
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

    if (targetsLock.tryLock())
    {
        sharedTargets = activeTargets;
        targetsShareDue = false;
        targetsLock.unlock();
    }
    else
    {
        targetsShareDue = true;
    }
}

AnalysisSummary AnalysisRuns::getSummary(Mode mode)
{
    slotLock.lock();
    const auto copy = summarySlots[slotOf(mode)];
    slotLock.unlock();
    return copy;
}

MatchTargets AnalysisRuns::getActiveTargets()
{
    targetsLock.lock();
    const auto copy = sharedTargets;
    targetsLock.unlock();
    return copy;
}

void AnalysisRuns::restoreSlot(Mode mode, const AnalysisSummary& summary)
{
    const auto slot = slotOf(mode);
    slotLock.lock();
    summarySlots[slot] = summary;
    slotRestores[slot].fetch_add(1, std::memory_order_release);
    slotLock.unlock();

    targetsLock.lock();
    restored[slot] = summary;
    restoredMask |= 1u << slot;
    targetsLock.unlock();
}

MatchTargets AnalysisRuns::targetsFrom(const std::array<AnalysisSummary, numModes>& summaries) noexcept
{
    const auto& k = summaries[slotOf(Mode::kick)];
    const auto& sn = summaries[slotOf(Mode::snare)];
    const auto& d = summaries[slotOf(Mode::drums)];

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
    return targets;
}
