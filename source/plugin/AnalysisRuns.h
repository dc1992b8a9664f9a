#pragma once
#include "AnalysisSummary.h"
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "SpinLock.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

// The analysis runs: when a run starts and ends, where its summary lands and
// the match targets the summaries give. The audio thread runs the analyser,
// publishes into the per-mode summary slots and takes the targets over; the
// message thread decides on runs, reads and restores the slots and derives
// the targets. The processor owns one and drives it from both threads.
class AnalysisRuns
{
public:
    explicit AnalysisRuns(DrumEngine& engine) noexcept;

    // Published for the editor and the processor timer. The audio thread is
    // the only writer.
    std::atomic<bool> running { false };
    std::atomic<float> progress { 0.0f };

    // --- Preparation, before and after the engine is prepared.

    // Preparing the engine resets the analyser: a run it holds is finished
    // and its summary kept first.
    void finishBeforePrepare();
    // Preparing cleared the sub generator's pitch curve: install it again.
    void afterPrepare();

    // --- Audio thread, once per block: never waits, never allocates.

    // Takes over targets the message thread queued, unless it is writing them.
    void handOverTargets() noexcept;
    // Carries out the message thread's start or finish request. rawMode is
    // the mode parameter's raw value, read when a run starts.
    void applyCommand(const std::atomic<float>& rawMode) noexcept;
    // Publishes the run's state and, when due, its summary.
    void publish(int numSamples, const std::atomic<double>& publishedSampleRate) noexcept;
    // The targets the mode mappers read.
    const MatchTargets& targets() const noexcept { return activeTargets; }

    // --- Message thread.

    // The timer's part: rebuilds the targets after a publication, finishes a
    // run whose mode the user left and starts one for a mode without a
    // summary once there is input.
    void onTimer(const std::atomic<float>& rawMode, const std::atomic<float>& inputPeakDb);

    // Derives the match targets from the summary slots and queues them, with
    // the Kick summary's pitch curve, for the audio thread.
    void rebuildMatchTargets();

    // A copy of one mode's summary slot (taken under the slot lock).
    AnalysisSummary getSummary(Mode mode);

    // The targets last queued for the audio thread (for displays and tests).
    MatchTargets getQueuedTargets();

    // Puts a saved summary into its mode's slot; a run already measuring
    // that mode ends without publishing over it.
    void restoreSlot(Mode mode, const AnalysisSummary& summary);

    // A mode's entry in the per-mode slots.
    static size_t slotOf(Mode mode) noexcept
    {
        return static_cast<size_t>(std::clamp(modeIndex(mode), 0, numModes - 1));
    }

private:
    DrumEngine& engine;

    // Requests to the audio thread, consumed by exchange.
    enum class Command : int
    {
        none = 0,
        start = 1,  // start a run in the current mode
        finish = 2, // end the run, its measurements completing over the next blocks
    };
    std::atomic<Command> command { Command::none };
    std::atomic<bool> summaryReady { false };

    // The slots are shared with the message thread under slotLock; the
    // flags below them belong to the audio thread.
    std::atomic<Mode> analysedMode { Mode::kick };
    SpinLock slotLock;
    std::array<AnalysisSummary, numModes> summarySlots {};
    // Bumped whenever a saved state restores a slot: a run that started
    // before the restore must not overwrite the restored summary.
    std::array<std::atomic<unsigned int>, numModes> slotRestores {};
    unsigned int runRestoresSeen = 0;
    // The analyser holds a run's statistics (started since the last prepare).
    bool analyserHoldsRun = false;
    bool publishPending = false;
    bool wasAnalysing = false;
    bool completePending = false;
    bool fullNotified = false;
    int samplesSincePublish = 0;

    // Match targets queued by the message thread for the audio thread.
    SpinLock targetsLock;
    MatchTargets pendingTargets;
    AnalysisSummary kickSummaryCopy;
    bool targetsPending = true;

    // Audio thread only: the targets the mode mappers read.
    MatchTargets activeTargets;

    bool runMayPublish() const noexcept;

    // Tests hold the slot lock as a busy message thread would and fill a
    // slot as a finished run would.
    friend struct ProcessorProbe;
};
