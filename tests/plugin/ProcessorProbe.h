#pragma once
#include "ZUKProcessor.h"

// What the tests may see and hold inside the processor.
struct ProcessorProbe
{
    static SpinLock& slotLock(ZUKProcessor& p) { return p.runs.slotLock; }
    static const DrumEngine& engine(const ZUKProcessor& p) { return p.engine; }

    // Puts a summary into a mode's slot as a saved state would; the audio
    // thread takes it, and the targets it gives, over at its next block.
    static void publish(ZUKProcessor& p, Mode mode, const AnalysisSummary& summary)
    {
        p.runs.restoreSlot(mode, summary);
    }

    // The targets once the audio thread has run a block (of silence).
    static MatchTargets targetsAfterABlock(ZUKProcessor& p)
    {
        juce::AudioBuffer<float> silence(2, 32);
        silence.clear();
        juce::MidiBuffer midi;
        p.processBlock(silence, midi);
        return p.getActiveTargets();
    }
};
