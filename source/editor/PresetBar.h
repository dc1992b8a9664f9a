#pragma once
#include "PresetLibrary.h"
#include "SoundSlots.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// The presets and the A/B compare, in a row over the spectrum's top left:
// previous, the current preset's name (with "*" once changed; a click opens
// the menu of factory presets by mode and the user's, with Save As, Rename
// and Delete), next, Save, the A and B switches and a copy of the live
// sound into the other slot. A preset sets the sound only: what the plug-in
// learned, the monitoring switches and the window stay as they are.
class PresetBar : public juce::Component
{
public:
    PresetBar(SoundSlots&, const juce::AudioProcessorValueTreeState&, PresetLibrary);

    // From the window's timer: the name, its marker and the A/B switches;
    // repaints only what changed.
    void refresh();

    // What the buttons and the menu do; each returns an error message
    // (empty on success), which the bar also shows in place of the name for
    // a few seconds.
    juce::String load(const PresetLibrary::Entry&);
    juce::String step(int delta); // the previous (-1) or next (+1) usable preset, round the list
    juce::String save();          // over the current user preset; otherwise asks for a name
    juce::String saveAs(const juce::String& name);
    juce::String renameCurrent(const juce::String& name);
    juce::String deleteCurrent();

    // The user preset the live sound came from, if its file is still there.
    bool currentIsUserPreset() const;

    // The menu the name opens, for the current list of presets.
    juce::PopupMenu buildMenu();
    enum MenuIds
    {
        saveAsId = 100000,
        renameId,
        deleteId,
    };
    void menuChosen(int id);

    // The name field for Save As or Rename; Return commits, Escape cancels.
    enum class Naming
    {
        none,
        saveAs,
        rename,
    };
    void startNaming(Naming);
    Naming getNaming() const noexcept { return naming; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }

    juce::String getShownName() const { return nameButton.getButtonText(); }
    const juce::String& getMessage() const noexcept { return message; }
    const std::vector<PresetLibrary::Entry>& getEntries() const noexcept { return entries; }
    juce::TextButton& getSlotButton(int slot) noexcept { return slot == 0 ? aButton : bButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getNameButton() noexcept { return nameButton; }

    void resized() override;

private:
    SoundSlots& slots;
    const juce::AudioProcessorValueTreeState& parameters;
    PresetLibrary library;
    std::vector<PresetLibrary::Entry> entries; // as last listed
    juce::TextButton prevButton { "<" }, nameButton, nextButton { ">" }, saveButton { "Save" };
    juce::TextButton aButton { "A" }, bButton { "B" }, copyButton;
    juce::TextEditor nameEditor;
    Naming naming = Naming::none;
    juce::String message;
    juce::uint32 messageUntil = 0;

    void relist();
    const PresetLibrary::Entry* findUser(const juce::String& name) const;
    juce::String report(const juce::String& error);
    void commitName();
    void endNaming();
};
