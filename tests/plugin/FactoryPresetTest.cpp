// The factory presets as the processor reads them: parameters only, no
// analysis and no editor properties, so loading one keeps what the plug-in
// has learned and the window as it is.

#include "FactoryPresets.h"
#include "ProcessorProbe.h"
#include "StateReader.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <set>

namespace
{
// Restores a state the way a host does, through setStateInformation, which takes its size as an
// int.
void load(ZUKProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// Gives each mode the same numbers, with only the mode field differing. The 52 Hz kick pitch is
// the value the targets are checked against after the presets have been loaded, so the two must
// change together.
AnalysisSummary learnedSummary(Mode mode)
{
    AnalysisSummary s;
    s.valid = 1;
    s.mode = modeIndex(mode);
    s.hitCount = 12;
    s.peakDb = -7.5f;
    s.rmsDb = -19.0f;
    s.kickPitchHz = 52.0f;
    s.snareBodyHz = 190.0f;
    return s;
}
} // namespace

// Checks the preset table and its lookup together: at least three presets for each mode, names
// that stay distinct when case is ignored, and a lookup that tolerates upper case and surrounding
// white space.
TEST(FactoryPresets, ThreeNamedPresetsPerMode)
{
    int perMode[3] = {};
    std::set<juce::String> names;
    for (const auto& preset : factoryPresets())
    {
        // These are assertions, not expectations, because the index is used on the three-slot
        // array just below; a value outside 0 to 2 must end the test first.
        ASSERT_GE(modeIndex(preset.mode), 0);
        ASSERT_LE(modeIndex(preset.mode), 2);
        ++perMode[modeIndex(preset.mode)];
        // The insert reports false for a repeated name. Names are lowered first because the lookup
        // ignores case, so two that differ only in case could not be told apart.
        EXPECT_TRUE(names.insert(juce::String(preset.name).toLowerCase()).second) << preset.name;
        // Compares addresses, so the lookup has to return the entry of the table itself and not a
        // copy of it.
        EXPECT_EQ(findFactoryPreset(juce::String(" ") + juce::String(preset.name).toUpperCase() + "\t"), &preset);
    }
    for (int m = 0; m < 3; ++m)
        EXPECT_GE(perMode[m], 3) << m;
    EXPECT_EQ(findFactoryPreset("No Such Preset"), nullptr);
    EXPECT_EQ(findFactoryPreset(""), nullptr);
}

// Builds each preset's state, checks its shape, loads it, and then saves the processor again to
// show that preset states and ordinary saved states share one format.
TEST(FactoryPresets, StateIsWhatTheProcessorWritesForThoseParameters)
{
    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE(preset.name);
        ZUKProcessor p;
        const auto blob = factoryPresetState(preset, p.parameters);
        const auto tree = StateReader::readContainer(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_TRUE(tree.hasType("ZUK"));
        EXPECT_EQ(tree.getNumProperties(), 0); // no uiScale, no waveView
        // Every parameter but the monitoring switches, which no preset sets.
        EXPECT_EQ(tree.getNumChildren(), p.getParameters().size() - static_cast<int>(Parameters::monitoringIds.size()));
        for (const auto& child : tree)
            EXPECT_TRUE(child.hasType("PARAM"));
        for (const auto* id : Parameters::monitoringIds)
            EXPECT_FALSE(tree.getChildWithProperty("id", id).isValid()) << id;

        // Switched on before the load, so that a preset which reset the switch would be caught.
        auto* compare = p.parameters.getParameter("compare");
        compare->setValueNotifyingHost(1.0f);
        load(p, blob);
        EXPECT_EQ(compare->getValue(), 1.0f) << "a preset leaves the monitoring as it is";
        compare->setValueNotifyingHost(0.0f);
        EXPECT_EQ(p.parameters.getRawParameterValue("mode")->load(), static_cast<float>(modeIndex(preset.mode)));
        // Raw values are plain, not normalised. The comparison allows a few units in the last
        // place, since a value passes through the parameter's range conversion on its way in.
        for (const auto& [id, value] : preset.values)
            EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue(id)->load(), value) << id;

        // A fresh processor given those parameters saves the same state, but
        // for the monitoring switches and the A/B slots.
        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        auto savedTree = StateReader::readContainer(saved.getData(), static_cast<int>(saved.getSize()));
        for (const auto* id : Parameters::monitoringIds)
            savedTree.removeChild(savedTree.getChildWithProperty("id", id), nullptr);
        savedTree.removeChild(savedTree.getChildWithName("AB"), nullptr);
        juce::MemoryBlock withoutMonitoring;
        // Packed again so that whole blobs are compared: the order of the children and the way
        // numbers are written must agree, not just the values.
        juce::AudioProcessor::copyXmlToBinary(*savedTree.createXml(), withoutMonitoring);
        EXPECT_EQ(withoutMonitoring, blob);
    }
}

// One processor takes all the presets in turn, so each load also has to leave intact what survived
// the load before it.
TEST(FactoryPresets, LoadingOneKeepsTheAnalysisAndTheWindow)
{
    ZUKProcessor p;
    // Every mode gets a summary, so a load that cleared only one of them would still be noticed.
    for (const Mode m : allModes)
        ProcessorProbe::publish(p, m, learnedSummary(m));
    p.parameters.state.setProperty("uiScale", 1.25, nullptr);
    p.parameters.state.setProperty("waveView", true, nullptr);

    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE(preset.name);
        load(p, factoryPresetState(preset, p.parameters));
        for (const Mode m : allModes)
            EXPECT_EQ(p.getSummary(m), learnedSummary(m)) << modeIndex(m);
        EXPECT_EQ(static_cast<double>(p.parameters.state.getProperty("uiScale")), 1.25);
        EXPECT_TRUE(static_cast<bool>(p.parameters.state.getProperty("waveView")));
        EXPECT_EQ(p.parameters.getRawParameterValue("mode")->load(), static_cast<float>(modeIndex(preset.mode)));
    }
    // The restored summaries still drive the targets.
    EXPECT_FLOAT_EQ(ProcessorProbe::targetsAfterABlock(p).kick.pitchHz, 52.0f);
}

// The counterpart of the test above: the window properties survive a preset because its state
// lacks them, not because loading ignores them.
TEST(FactoryPresets, AStateWithEditorPropertiesStillSetsThem)
{
    ZUKProcessor source;
    source.parameters.state.setProperty("uiScale", 0.75, nullptr);
    source.parameters.state.setProperty("waveView", false, nullptr);
    juce::MemoryBlock blob;
    source.getStateInformation(blob);

    ZUKProcessor p;
    // Both values differ from those in the source's state, so the checks can pass only if the load
    // really replaced them.
    p.parameters.state.setProperty("uiScale", 1.5, nullptr);
    p.parameters.state.setProperty("waveView", true, nullptr);
    load(p, blob);
    EXPECT_EQ(static_cast<double>(p.parameters.state.getProperty("uiScale")), 0.75);
    EXPECT_FALSE(static_cast<bool>(p.parameters.state.getProperty("waveView")));
}
