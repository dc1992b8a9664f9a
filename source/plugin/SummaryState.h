#pragma once
#include "AnalysisRuns.h"
#include <juce_data_structures/juce_data_structures.h>
#include <array>

// The analysis summaries in the saved state: one child per mode that has a
// summary ("Analysis0" for Kick and so on), its record as base64 text.
namespace SummaryState
{
// The analysis children of a state, by mode slot (invalid where absent).
using Children = std::array<juce::ValueTree, numModes>;

// Replaces the analysis children of a state about to be saved with the
// summaries the slots hold now.
void write(juce::ValueTree& state, AnalysisRuns& runs);

// Takes the analysis children out of a state about to be restored: they
// never enter the live state tree. The first child of each name is the one
// read; a repeated one is dropped.
Children take(juce::ValueTree& state);

// Restores every slot whose child holds a well-formed record of the current
// version measured in that slot's mode; the other slots keep their summary.
void restore(const Children& children, AnalysisRuns& runs);
} // namespace SummaryState
