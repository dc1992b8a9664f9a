// The A/B sounds: switching swaps the parameters and nothing else, the
// other slot is saved with the session, presets and older sessions leave it
// alone, and a hostile slot in a state changes nothing it should not.

#include "FactoryPresets.h"
#include "ProcessorProbe.h"
#include "StateReader.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>

namespace
{
// Reads the raw value, which is in the parameter's own units and not normalised to 0..1, so tests
// can compare it with the number given to setValue.
float plain(ZUKProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

void setValue(ZUKProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    // setValueNotifyingHost expects a normalised value, so the plain one is converted first;
    // plain() then returns it in its own units.
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Goes through the same call a host makes to save a session, so the blob holds the whole state,
// both slots included.
juce::MemoryBlock saved(ZUKProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

void load(ZUKProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// Packs an edited tree back into JUCE's binary XML form, so a test can alter a saved state and
// load it again. The tree must be valid, since the result of createXml is dereferenced unchecked.
juce::MemoryBlock blobOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}
} // namespace

TEST(SoundSlots, SwitchingSwapsTheSoundAndNothingElse)
{
    ZUKProcessor p;
    auto& slots = p.soundSlots;
    setValue(p, "k1", 0.5f);
    // Compare and uiScale are set before the first switch and checked after the last one, so a
    // switch that carried either along would show.
    setValue(p, "compare", 1.0f);
    p.parameters.state.setProperty("uiScale", 1.25, nullptr);

    EXPECT_EQ(slots.getLive(), 0);
    slots.select(1); // B starts as a copy of A
    EXPECT_EQ(slots.getLive(), 1);
    EXPECT_FLOAT_EQ(plain(p, "k1"), 0.5f);
    // These edits happen while B is live, so A must still hold 0.5 for k1 and the untouched 0 for
    // eq1g.
    setValue(p, "k1", -0.3f);
    setValue(p, "eq1g", 6.0f);

    slots.select(0);
    EXPECT_FLOAT_EQ(plain(p, "k1"), 0.5f);
    EXPECT_FLOAT_EQ(plain(p, "eq1g"), 0.0f);
    slots.select(1);
    EXPECT_FLOAT_EQ(plain(p, "k1"), -0.3f);
    EXPECT_FLOAT_EQ(plain(p, "eq1g"), 6.0f);
    slots.select(1); // already live: nothing moves
    EXPECT_FLOAT_EQ(plain(p, "k1"), -0.3f);

    // The monitoring and the window are no part of a sound.
    EXPECT_FLOAT_EQ(plain(p, "compare"), 1.0f);
    EXPECT_EQ(static_cast<double>(p.parameters.state.getProperty("uiScale")), 1.25);

    // Copy: the live sound into the other slot.
    slots.copyToOther();
    // A held 0.5 and 0 before the copy; finding B's -0.3 and 6 there proves that it was
    // overwritten.
    slots.select(0);
    EXPECT_FLOAT_EQ(plain(p, "k1"), -0.3f);
    EXPECT_FLOAT_EQ(plain(p, "eq1g"), 6.0f);
}

TEST(SoundSlots, TheNameAndItsMarker)
{
    ZUKProcessor p;
    auto& slots = p.soundSlots;
    EXPECT_EQ(slots.getPresetName(), "Default");
    EXPECT_FALSE(slots.isModified());

    const auto& preset = factoryPresets().front();
    ASSERT_TRUE(slots.applyPreset(factoryPresetState(preset, p.parameters), preset.name));
    EXPECT_EQ(slots.getPresetName(), preset.name);
    EXPECT_FALSE(slots.isModified());
    // The marker follows the values, not the act of editing: moving k1 away sets it, and putting
    // the old value back clears it.
    const float before = plain(p, "k1");
    setValue(p, "k1", -0.9f);
    EXPECT_TRUE(slots.isModified());
    setValue(p, "k1", before);
    EXPECT_FALSE(slots.isModified());

    // Each slot keeps its own preset.
    slots.select(1);
    EXPECT_EQ(slots.getPresetName(), preset.name);
    const auto& other = factoryPresets().back();
    ASSERT_TRUE(slots.applyPreset(factoryPresetState(other, p.parameters), other.name));
    slots.select(0);
    EXPECT_EQ(slots.getPresetName(), preset.name);
    slots.select(1);
    EXPECT_EQ(slots.getPresetName(), other.name);

    // A changed sound copied across stays marked there.
    setValue(p, "k1", 0.77f);
    // B is live, so this overwrites A, which carried the first preset's name until now. The name
    // and the marker must travel with the values.
    slots.copyToOther();
    slots.select(0);
    EXPECT_EQ(slots.getPresetName(), other.name);
    EXPECT_TRUE(slots.isModified());

    // The length 11 covers the text without its terminating zero. A refused state must leave the
    // current name as it was.
    EXPECT_FALSE(slots.applyPreset(juce::MemoryBlock("not a state", 11), "Nope"));
    EXPECT_EQ(slots.getPresetName(), other.name);
}

TEST(SoundSlots, TheSessionKeepsBothSlots)
{
    ZUKProcessor p;
    setValue(p, "d1", 0.2f);
    // Only names the current sound: d1 at 0.2 becomes the reference for "Mine". B starts as a copy
    // with that name, so moving d1 to 0.8 marks B and leaves A unmarked.
    p.soundSlots.presetApplied("Mine");
    p.soundSlots.select(1);
    setValue(p, "d1", 0.8f); // B: edited from "Mine"

    ZUKProcessor restored;
    load(restored, saved(p));
    EXPECT_EQ(restored.soundSlots.getLive(), 1);
    EXPECT_FLOAT_EQ(plain(restored, "d1"), 0.8f);
    EXPECT_EQ(restored.soundSlots.getPresetName(), "Mine");
    EXPECT_TRUE(restored.soundSlots.isModified()) << "an edited sound stays marked";
    restored.soundSlots.select(0);
    EXPECT_FLOAT_EQ(plain(restored, "d1"), 0.2f);
    EXPECT_FALSE(restored.soundSlots.isModified());

    // Saved again, the same state.
    p.soundSlots.select(0);
    EXPECT_EQ(saved(restored), saved(p));
}

TEST(SoundSlots, APresetOrAnOlderSessionKeepsTheOtherSlotAndWhatWasLearned)
{
    ZUKProcessor p;
    AnalysisSummary learned;
    learned.valid = 1;
    learned.mode = modeIndex(Mode::kick);
    learned.kickPitchHz = 52.0f;
    // Places a summary directly, without running an analysis, so the later comparison shows that
    // loading a preset leaves it in place.
    ProcessorProbe::publish(p, Mode::kick, learned);
    setValue(p, "k3", 0.6f);
    p.soundSlots.select(1);
    setValue(p, "k3", -0.6f);

    // A host loads a factory preset file: no slots in it.
    const auto& preset = factoryPresets()[1];
    // B is live, so the preset replaces B's k3 of -0.6, while A must keep 0.6. The load passes no
    // name; it has to be found from the values.
    load(p, factoryPresetState(preset, p.parameters));
    EXPECT_EQ(p.soundSlots.getLive(), 1);
    EXPECT_EQ(p.soundSlots.getPresetName(), preset.name) << "named after the factory preset it equals";
    EXPECT_FALSE(p.soundSlots.isModified());
    EXPECT_EQ(p.getSummary(Mode::kick), learned);
    p.soundSlots.select(0);
    EXPECT_FLOAT_EQ(plain(p, "k3"), 0.6f);

    // A session from before the slots: the sound loads, the name is unknown.
    ZUKProcessor old;
    setValue(old, "k3", 0.1f);
    auto tree = StateReader::readContainer(saved(old).getData(), (int) saved(old).getSize());
    // Without the AB child only the live sound remains. The name then comes back empty and not as
    // "Default", because these values match no known preset.
    tree.removeChild(tree.getChildWithName("AB"), nullptr);
    ZUKProcessor fresh;
    load(fresh, blobOf(tree));
    EXPECT_FLOAT_EQ(plain(fresh, "k3"), 0.1f);
    EXPECT_EQ(fresh.soundSlots.getPresetName(), "");
    EXPECT_EQ(fresh.soundSlots.getLive(), 0);
}

TEST(SoundSlots, AHostileSlotLoadsSafely)
{
    ZUKProcessor source;
    setValue(source, "k1", 0.4f);
    // With B live, the saved OTHER child holds A's sound, including k1 at 0.4.
    source.soundSlots.select(1);
    auto tree = StateReader::readContainer(saved(source).getData(), (int) saved(source).getSize());
    auto ab = tree.getChildWithName("AB");
    ASSERT_TRUE(ab.isValid());
    // The unknown name makes A live on loading, so the damaged OTHER values land in B. That is why
    // the test selects slot 1 before reading them.
    ab.setProperty("live", "C", nullptr);
    ab.setProperty("preset", juce::String::repeatedString("n", 5000), nullptr);
    auto other = ab.getChildWithName("OTHER");
    ASSERT_TRUE(other.isValid());
    other.getChildWithProperty("id", "k1").setProperty("value", "nan", nullptr);
    other.getChildWithProperty("id", "k2").setProperty("value", "1e30", nullptr);
    // A missing value is a third case beside text that is no number and a number out of range; k3
    // need only end up finite and within -1..1.
    other.getChildWithProperty("id", "k3").removeProperty("value", nullptr);
    other.appendChild(juce::ValueTree("PARAM").setProperty("id", "nope", nullptr).setProperty("value", 1, nullptr), nullptr);

    ZUKProcessor p;
    load(p, blobOf(tree));
    EXPECT_EQ(p.soundSlots.getLive(), 0) << "an unknown slot reads as A";
    EXPECT_LE(p.soundSlots.getPresetName().length(), 255);
    p.soundSlots.select(1);
    for (const auto* id : { "k1", "k2", "k3" })
    {
        const float v = plain(p, id);
        EXPECT_TRUE(std::isfinite(v)) << id;
        EXPECT_GE(v, -1.0f) << id;
        EXPECT_LE(v, 1.0f) << id;
    }
    // The source had 0.4 here, so 0 shows that "nan" was replaced by the default, while 1e30 for
    // k2 is limited to 1.
    EXPECT_FLOAT_EQ(plain(p, "k1"), 0.0f) << "no number: the default";
    EXPECT_FLOAT_EQ(plain(p, "k2"), 1.0f) << "beyond the range: its end";
}
