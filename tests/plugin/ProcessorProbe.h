#pragma once
#include "ZUKProcessor.h"

// What the tests may see and hold inside the processor.
struct ProcessorProbe
{
    static SpinLock& slotLock(ZUKProcessor& p) { return p.runs.slotLock; }
    static const DrumEngine& engine(const ZUKProcessor& p) { return p.engine; }

    // Puts a summary into a mode's slot as a finished run would, and lets
    // the message thread rebuild the targets from it.
    static void publish(ZUKProcessor& p, Mode mode, const AnalysisSummary& summary)
    {
        auto& runs = p.runs;
        runs.slotLock.lock();
        runs.summarySlots[AnalysisRuns::slotOf(mode)] = summary;
        runs.slotLock.unlock();
        p.rebuildMatchTargets();
    }
};
