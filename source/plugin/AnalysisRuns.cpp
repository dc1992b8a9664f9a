#include "AnalysisRuns.h"
#include <juce_core/juce_core.h>
#include <cmath>
#include <limits>

AnalysisRuns::AnalysisRuns(DrumEngine& engineToRun) noexcept : engine(engineToRun) {}

void AnalysisRuns::finishBeforePrepare()
{
    // Preparing the engine resets the analyser. A host that re-prepares in
    // the middle of a run (a bounce, a new buffer size) must not throw the
    // run away: finish it and keep what it measured. A run that ended in the
    // last block may still owe its final summary (the slot was busy then).
    auto& analyser = engine.analyser();
    const bool wasRunning = analyser.isAnalysing();
    if (wasRunning)
        analyser.finish();
    if (analyserHoldsRun && (wasRunning || publishPending || completePending))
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
    running.store(false);
}

void AnalysisRuns::afterPrepare()
{
    targetsLock.lock();
    targetsPending = true;
    targetsLock.unlock();
}

void AnalysisRuns::handOverTargets() noexcept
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
        if (c.valid != 0 && c.mode == modeIndex(Mode::kick) && std::isfinite(c.pitchedFraction)
            && c.pitchedFraction > 0.3f)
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

void AnalysisRuns::applyCommand(const std::atomic<float>& rawMode) noexcept
{
    auto& analyser = engine.analyser();
    const auto request = command.exchange(Command::none);
    // Outside the analyser's rates (8 kHz to 384 kHz) every time and
    // frequency it measured would be off: no run starts, so no target comes
    // from such a rate.
    if (request == Command::start && analyser.getSampleRate() == engine.getSampleRate())
    {
        const Mode mode = modeFromRaw(rawMode.load(std::memory_order_relaxed));
        analysedMode.store(mode);
        runRestoresSeen = slotRestores[slotOf(mode)].load(std::memory_order_acquire);
        analyser.start(mode);
        analyserHoldsRun = true;
        fullNotified = false;
        publishPending = true;
    }
    else if (request == Command::finish)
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

bool AnalysisRuns::runMayPublish() const noexcept
{
    return slotRestores[slotOf(analysedMode.load())].load(std::memory_order_acquire) == runRestoresSeen;
}

void AnalysisRuns::publish(int numSamples, const std::atomic<double>& publishedSampleRate) noexcept
{
    const auto& analyser = engine.analyser();
    const bool active = analyser.isAnalysing();
    running.store(active);
    progress.store(analyser.progress());

    samplesSincePublish = numSamples > std::numeric_limits<int>::max() - samplesSincePublish
        ? std::numeric_limits<int>::max()
        : samplesSincePublish + numSamples;
    const double rate = publishedSampleRate.load(std::memory_order_relaxed);
    const bool periodic = active && samplesSincePublish >= static_cast<int>(rate / 20.0);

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

void AnalysisRuns::onTimer(const std::atomic<float>& rawMode, const std::atomic<float>& inputPeakDb)
{
    if (summaryReady.exchange(false))
        rebuildMatchTargets();

    const Mode mode = modeFromRaw(rawMode.load(std::memory_order_relaxed));
    if (running.load())
    {
        // The user switched mode during a run: finish it.
        if (analysedMode.load() != mode)
            command.store(Command::finish);
        return;
    }

    if (command.load() == Command::start)
        return; // a start is already waiting
    if (getSummary(mode).valid != 0)
        return; // this mode already has its summary
    if (inputPeakDb.load() > -60.0f)
        command.store(Command::start);
}

AnalysisSummary AnalysisRuns::getSummary(Mode mode)
{
    slotLock.lock();
    const auto copy = summarySlots[slotOf(mode)];
    slotLock.unlock();
    return copy;
}

MatchTargets AnalysisRuns::getQueuedTargets()
{
    targetsLock.lock();
    const auto copy = pendingTargets;
    targetsLock.unlock();
    return copy;
}

void AnalysisRuns::restoreSlot(Mode mode, const AnalysisSummary& summary)
{
    slotLock.lock();
    summarySlots[slotOf(mode)] = summary;
    slotRestores[slotOf(mode)].fetch_add(1, std::memory_order_release);
    slotLock.unlock();
}

void AnalysisRuns::rebuildMatchTargets()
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
