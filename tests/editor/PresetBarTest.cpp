// The preset bar over a folder of its own: the menu, stepping through the
// presets, saving, renaming and deleting, the A/B switches, and bad files
// that change nothing.

#include "EditorTestSupport.h"
#include "FactoryPresets.h"
#include "PresetBar.h"
#include "ScratchDir.h"
#include "Vst3PresetFile.h"

namespace
{
// Runs a bar on its own, without opening the window, against the fixture's processor and a scratch
// folder, so the presets saved in one test do not reach the next.
struct PresetBarFixture : EditorFixture
{
    ScratchDir dir { "zuk-bar" };
    std::unique_ptr<PresetBar> bar;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isReady());
        makeBar();
    }
    void makeBar()
    {
        bar = std::make_unique<PresetBar>(processor->soundSlots, processor->parameters, PresetLibrary(dir.get()));
        bar->setSize(520, 26);
    }
    void TearDown() override
    {
        // The bar was built on the processor's sound slots and parameters, so it has to go before
        // the base class tears down.
        bar.reset();
        EditorFixture::TearDown();
    }

    // The menu's items as text, with "-" for an item that cannot be chosen.
    std::vector<juce::String> menuTexts()
    {
        std::vector<juce::String> texts;
        const auto menu = bar->buildMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            // A heading gets "# " whether or not it is enabled; only ordinary items are marked by
            // their enabled state. A disabled delete reads "- Delete".
            texts.push_back((item.isSectionHeader ? "# " : (item.isEnabled ? "" : "- ")) + item.text);
        }
        return texts;
    }
};

bool contains(const std::vector<juce::String>& texts, const juce::String& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
} // namespace

TEST_F(PresetBarFixture, TheMenuListsFactoryPresetsByModeThenTheUsers)
{
    std::vector<juce::String> expected;
    for (const auto mode : { Mode::kick, Mode::snare, Mode::drums })
    {
        expected.push_back(juce::String("# ") + Parameters::modeName(mode));
        for (const auto& p : factoryPresets())
            if (p.mode == mode)
                expected.push_back(p.name);
    }
    expected.push_back("Save As...");
    expected.push_back("- Rename...");
    expected.push_back("- Delete");
    EXPECT_EQ(menuTexts(), expected) << "no user presets: rename and delete are off";

    // The bar's actions return an error text, and an empty one means success.
    ASSERT_EQ(bar->saveAs("Zed"), "");
    // A file too short to hold a header stays in the menu, disabled and with the reason in its
    // text, so the user can see why it won't load.
    ASSERT_TRUE(dir.get().getChildFile("Broken.vstpreset").replaceWithText("VST3 but not really"));
    const auto texts = menuTexts();
    EXPECT_TRUE(contains(texts, "# User"));
    EXPECT_TRUE(contains(texts, "Zed"));
    EXPECT_TRUE(contains(texts, "- Broken (the preset file is truncated (no complete header))"));
    EXPECT_TRUE(contains(texts, "Rename..."));
    EXPECT_TRUE(contains(texts, "Delete"));
}

TEST_F(PresetBarFixture, SaveRenameDeleteAndTheMarker)
{
    EXPECT_EQ(bar->getShownName(), "Default");
    automate("d2", 0.5f);
    bar->refresh();
    EXPECT_EQ(bar->getShownName(), "Default *");

    // Save on a sound that is no user preset asks for a name first.
    EXPECT_EQ(bar->save(), "");
    EXPECT_EQ(bar->getNaming(), PresetBar::Naming::saveAs);
    // The name holds an umlaut and a slash, which cannot be part of a file name. The bar must
    // still show it unchanged, and exactly one file must appear in the folder.
    bar->getNameEditor().setText(juce::CharPointer_UTF8("K\xc3\xa4se / Bus"));
    // Calls the editor's return handler directly, which completes the save that was waiting for a
    // name.
    bar->getNameEditor().onReturnKey();
    EXPECT_EQ(bar->getNaming(), PresetBar::Naming::none);
    EXPECT_EQ(bar->getShownName(), juce::String(juce::CharPointer_UTF8("K\xc3\xa4se / Bus")));
    EXPECT_EQ(dir.get().getNumberOfChildFiles(juce::File::findFiles, "*.vstpreset"), 1);

    automate("d2", 0.9f);
    bar->refresh();
    EXPECT_TRUE(bar->getShownName().endsWith(" *"));
    // The current sound now belongs to a user preset, so this save overwrites it without asking
    // for a name, and the marker goes.
    EXPECT_EQ(bar->save(), "") << "over the user preset";
    EXPECT_FALSE(bar->getShownName().endsWith(" *"));

    // What was saved comes back.
    automate("d2", 0.0f);
    // A step of 0 loads the current preset again, which brings d2 back from 0.0 to the saved 0.9.
    EXPECT_EQ(bar->step(0), "");
    EXPECT_FLOAT_EQ(raw("d2"), 0.9f);

    EXPECT_NE(bar->saveAs(factoryPresets().front().name), "") << "a factory preset's name is taken";
    EXPECT_TRUE(bar->getShownName().contains("factory preset")) << "the reason shows in the bar";

    EXPECT_EQ(bar->renameCurrent("Renamed"), "");
    EXPECT_EQ(bar->getShownName(), "Renamed");
    EXPECT_TRUE(dir.get().getChildFile("Renamed.vstpreset").existsAsFile());

    // Deleting removes the file and the name but not the sound: the folder is empty afterwards and
    // d2 is still 0.9.
    EXPECT_EQ(bar->deleteCurrent(), "");
    EXPECT_EQ(bar->getShownName(), "Untitled");
    EXPECT_EQ(dir.get().getNumberOfChildFiles(juce::File::findFiles, "*"), 0);
    EXPECT_FLOAT_EQ(raw("d2"), 0.9f) << "deleting a preset leaves the sound";
}

// The presets form a ring, factory first and the user's after them. "Mine" is the only usable user
// preset, so one step forward from it wraps to the first factory preset, and two steps back end at
// the last factory preset without stopping at the bad file.
TEST_F(PresetBarFixture, StepsRoundTheUsablePresets)
{
    ASSERT_TRUE(dir.get().getChildFile("AAA bad.vstpreset").replaceWithText("nothing"));
    automate("k1", 0.25f);
    ASSERT_EQ(bar->saveAs("Mine"), "");

    const auto& factory = factoryPresets();
    EXPECT_EQ(bar->step(1), "");
    EXPECT_EQ(bar->getShownName(), factory.front().name) << "after the last: the first";
    EXPECT_EQ(bar->step(-1), "");
    EXPECT_EQ(bar->getShownName(), "Mine") << "the bad file is skipped";
    EXPECT_FLOAT_EQ(raw("k1"), 0.25f);
    EXPECT_EQ(bar->step(-1), "");
    EXPECT_EQ(bar->getShownName(), factory.back().name);
    // Loading a preset also switches the mode to the one it belongs to.
    EXPECT_EQ(raw("mode"), (float) modeIndex(factory.back().mode));
}

TEST_F(PresetBarFixture, ABadFileChangesNothing)
{
    automate("s3", 0.3f);
    automate("compare", 1.0f);
    juce::MemoryBlock before;
    processor->getStateInformation(before);
    // A file that was good when listed and went bad since.
    ASSERT_EQ(bar->saveAs("Soon bad"), "");
    // Building the menu lists the folder while the file is still good; the entry copied below
    // keeps that listing after the file is overwritten.
    bar->buildMenu();
    PresetLibrary::Entry entry;
    for (const auto& e : bar->getEntries())
        if (e.name == "Soon bad")
            entry = e;
    ASSERT_TRUE(entry.file.replaceWithText("VST3 truncated"));
    // Moves s3 away from the saved 0.3, so a load that applied any of the old sound would show up
    // as a value other than 0.7.
    automate("s3", 0.7f);

    EXPECT_NE(bar->load(entry), "");
    EXPECT_FLOAT_EQ(raw("s3"), 0.7f);
    EXPECT_FLOAT_EQ(raw("compare"), 1.0f);
    EXPECT_TRUE(bar->getShownName().startsWith("Soon bad: ")) << bar->getShownName();
}

// Each slot keeps its own sound: d4 is set to 0.6 in A and -0.6 in B, and switching brings each
// value back. The copy button's caption follows the active slot, which is always the source.
TEST_F(PresetBarFixture, TheABSwitches)
{
    auto& a = bar->getSlotButton(0);
    auto& b = bar->getSlotButton(1);
    EXPECT_TRUE(a.getToggleState());
    EXPECT_EQ(bar->getCopyButton().getButtonText(), "Copy A to B");
    automate("d4", 0.6f);
    click(b);
    EXPECT_TRUE(b.getToggleState());
    EXPECT_FALSE(a.getToggleState());
    EXPECT_EQ(bar->getCopyButton().getButtonText(), "Copy B to A");
    automate("d4", -0.6f);
    click(a);
    EXPECT_FLOAT_EQ(raw("d4"), 0.6f);
    click(b);
    EXPECT_FLOAT_EQ(raw("d4"), -0.6f);
}

// The window has the bar, above the learn strip, in the spectrum's top left.
TEST_F(EditorFixture, TheWindowShowsThePresetBar)
{
    // This test takes the plain editor fixture, because the bar it checks is the one the window
    // itself makes.
    openEditor();
    auto& bar = content().getPresetBar();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.getBounds(), juce::Rectangle<int>(20, 64, 520, 26));
    // The bar's bottom is 64 + 26 = 90, so the learn strip has to start below that.
    EXPECT_LT(bar.getBottom(), content().getLearnStrip().getY());
    EXPECT_TRUE(content().getSpectrumView().getBounds().contains(bar.getBounds()));
}
