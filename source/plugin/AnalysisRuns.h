#pragma once
#include "AnalysisSummary.h"
#include "DrumEngine.h"
#include "KeyCapture.h"
#include "ModeMacros.h"
#include "SpinLock.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// The analysis runs: when a run starts and ends, where its summary lands and
// the match targets the summaries give. Every decision is taken on the audio
// thread at a sample fixed by the audio, so playback, an offline bounce at
// any speed, the render tool and any cut of the host's blocks decide alike:
// at every 100 ms of audio since the last prepare (a "tick"; the processor
// splits its blocks there), the targets are rebuilt from the summaries as
// they stand at that sample if a run completed or reached full progress
// since the last tick, a run whose mode the user left is finished, and a run
// starts for a mode without a summary if the input peaked above -60 dBFS in
// the 100 ms before. Each takes effect from the tick's sample on. The message
// thread only reads the summaries, restores saved ones and reads the targets.
class AnalysisRuns
{
public:
    explicit AnalysisRuns(DrumEngine& engine) noexcept;

    // Published for the editor. The audio thread is the only writer.
    std::atomic<bool> running { false };
    std::atomic<float> progress { 0.0f };
    // The mode of the run in progress (meaningful while `running`).
    std::atomic<Mode> runningMode { Mode::kick };

    // --- Preparation, before and after the engine is prepared.

    // Preparing the engine resets the analyser: a run it holds is finished
    // and its summary kept first.
    void finishBeforePrepare();
    // Sizes the kick key's capture (allocates); before afterPrepare.
    void prepareKeyCapture(double sampleRate);
    // Preparing cleared the sub generator's pitch curve: the first block
    // installs the targets of every summary held again. Ticks count from here.
    void afterPrepare(double sampleRate);

    // --- Audio thread: never waits, never allocates.

    // At the start of a block: takes over restored summaries and installs
    // the targets they give; a run whose slot was restored ends.
    void beginBlock() noexcept;
    // How many samples the engine may run before the next tick.
    int samplesBeforeTick(int available) const noexcept;
    // After the engine ran `numSamples` (never past a tick), whose input
    // peaked at inputPeakDb: publishes the run's state and summary and, at a
    // tick, takes its decisions. rawMode is the mode parameter's raw value.
    // True when the targets changed.
    bool afterSamples(int numSamples, const std::atomic<float>& rawMode, float inputPeakDb) noexcept;
    // The raw input of the next `count` samples, before the engine runs
    // them, in the mode the block runs in: the kick key's window is captured
    // from it while Kick is waiting for its run or running it, so the hit
    // that starts the run counts too.
    void captureInput(const float* left, const float* right, int count, Mode mode) noexcept;
    // The targets the mode mappers read.
    const MatchTargets& targets() const noexcept { return activeTargets; }

    // --- Message thread.

    // A copy of one mode's summary slot (taken under the slot lock).
    AnalysisSummary getSummary(Mode mode);

    // The targets the audio thread uses, as it last published them.
    MatchTargets getActiveTargets();

    // Puts a saved summary into its mode's slot; a run already measuring
    // that mode ends without publishing over it. The audio thread takes it
    // over, with the targets it gives, at its next block.
    void restoreSlot(Mode mode, const AnalysisSummary& summary);

    // Learn again: at the next tick the mode's run starts afresh on the next
    // audio above the start threshold (a run of that mode in progress is
    // finished first, its summary kept). The summary in use stays in use, is
    // saved and drives the targets until the new run reaches full progress;
    // a new run cut short before then (a mode change, a prepare) is dropped
    // and starts again the next time that mode hears audio.
    void learnAgain(Mode mode) noexcept;
    // A learn-again of the mode is asked for or running.
    bool isRelearning(Mode mode) const noexcept;

    // The key of the kick summary in use, measured on the message thread
    // from the window its run captured (0 when unknown). Any thread but the
    // audio thread.
    double kickKeyHz();
    // The key saved with a restored kick summary (0: none saved).
    void restoreKickKey(double hz);

    // The match targets a set of summaries gives (slots in mode order).
    static MatchTargets targetsFrom(const std::array<AnalysisSummary, numModes>& summaries) noexcept;

    // A mode's entry in the per-mode slots.
    static size_t slotOf(Mode mode) noexcept
    {
        return static_cast<size_t>(std::clamp(modeIndex(mode), 0, numModes - 1));
    }

private:
    DrumEngine& engine;

    // --- Audio thread only.
    // The summaries the decisions and the targets follow: what the runs
    // published and what restores handed over.
    std::array<AnalysisSummary, numModes> learned {};
    std::atomic<Mode> analysedMode { Mode::kick };
    unsigned int runRestoresSeen = 0;
    // The analyser holds a run's statistics (started since the last prepare).
    bool analyserHoldsRun = false;
    bool publishPending = false;
    bool wasAnalysing = false;
    bool completePending = false;
    bool fullNotified = false;
    bool rebuildDue = false; // a run completed or reached full progress
    bool targetsDue = true;  // install the targets of `learned` at the next block
    bool shareDue = false;   // the run's latest summary still owes the shared slot
    bool targetsShareDue = false;
    float peakSinceTickDb = -120.0f;
    int samplesSincePublish = 0;
    int publishSamples = 2400; // a running summary is published every 50 ms
    int64_t samplesSincePrepare = 0;
    int64_t tickSamples = 4800; // 100 ms; set by each prepare
    int64_t nextTick = 4800;
    MatchTargets activeTargets;

    // --- Shared with the message thread under slotLock: the summaries it
    // reads and saves. Bumped whenever a saved state restores a slot: a run
    // that started before the restore must not overwrite it.
    SpinLock slotLock;
    std::array<AnalysisSummary, numModes> summarySlots {};
    std::array<std::atomic<unsigned int>, numModes> slotRestores {};

    // --- Shared under targetsLock: restored summaries on their way to the
    // audio thread, and the targets it publishes back.
    SpinLock targetsLock;
    std::array<AnalysisSummary, numModes> restored {};
    unsigned int restoredMask = 0;
    MatchTargets sharedTargets;

    // Learn again. Requests from the message thread, taken at ticks; the
    // slots whose run starts afresh, and those whose previous summary stays
    // in use (kept) while the new run measures.
    std::atomic<unsigned int> relearnRequests { 0 };
    std::atomic<unsigned int> relearnMask { 0 }; // written by the audio thread only
    unsigned int keptMask = 0;
    std::array<AnalysisSummary, numModes> kept {};
    const AnalysisSummary& inUse(size_t slot) const noexcept
    {
        return (keptMask & (1u << slot)) != 0 ? kept[slot] : learned[slot];
    }
    // The analysed slot's run ended or reached full progress: a new run that
    // reached full progress replaces the kept summary, one cut short gives
    // way to it.
    void settleRelearn() noexcept;

    // The kick key: the run's capture (audio thread), handed over under
    // keyLock with the rate and the summary's pitch that guide the
    // measurement; measured on the first read after each hand-over.
    KeyCapture keyCapture;
    SpinLock keyLock;
    std::vector<float> keyWindow;
    int keyWindowLength = 0;
    double keyRate = 48000.0;
    float keyGuideHz = 0.0f;
    unsigned int keyHandOvers = 0;
    std::mutex keyMeasure; // readers on several threads
    unsigned int keyHandOversMeasured = 0;
    double keyHz = 0.0;
    void handOverKickKey() noexcept;

    // The analyser's summary, made again only when something it reads has
    // changed: a run listening through silence publishes the same one.
    AnalysisSummary madeSummary;
    uint64_t madeVersion = 0;
    bool madeValid = false;
    const AnalysisSummary& runSummary() noexcept;

    bool runMayPublish() const noexcept;
    bool tick(const std::atomic<float>& rawMode) noexcept;
    void publish(int numSamples) noexcept;
    void installTargets() noexcept;
    void share() noexcept;

    // Tests hold the slot lock as a busy message thread would.
    friend struct ProcessorProbe;
};
