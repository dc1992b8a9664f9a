/*
 * Runs the preset row: stepping, loading, saving, renaming and deleting presets, and switching
 * between two sound slots. The library handles the files and SoundSlots holds the sound and the
 * current preset's name; this class passes states and names between them. The member entries is
 * the latest listing, and both pointers and menu ids refer to positions in it, so relisting makes
 * them stale. Results go through report, which shows an error in place of the name for a while or
 * clears the old one. New names take a detour through the text field: startNaming, commitName,
 * then saveAs or renameCurrent.
 */
#include "PresetBar.h"
#include "Parameters.h"
#include "Tooltips.h"
#include "ZukTheme.h"

using namespace juce;

namespace
{
constexpr juce::uint32 messageMs = 4000;
// JUCE returns 0 for a dismissed menu, so entry ids start at 1. They must stay below saveAsId.
constexpr int firstEntryId = 1;
} // namespace

PresetBar::PresetBar(SoundSlots& s, const AudioProcessorValueTreeState& p, PresetLibrary l)
    : slots(s), parameters(p), library(std::move(l))
{
    for (auto* b : { &prevButton, &nameButton, &nextButton, &saveButton, &aButton, &bButton, &copyButton })
        addAndMakeVisible(*b);
    for (auto* b : { &aButton, &bButton })
    {
        // The lit button shows the live slot, so refresh sets the state from slots and a click
        // must not flip it.
        b->setClickingTogglesState(false);
        b->setColour(TextButton::buttonOnColourId, accentColour);
    }
    prevButton.setTooltip(Tooltips::forControl("presetPrevious"));
    nextButton.setTooltip(Tooltips::forControl("presetNext"));
    nameButton.setTooltip(Tooltips::forControl("presetMenu"));
    saveButton.setTooltip(Tooltips::forControl("presetSave"));
    aButton.setTooltip(Tooltips::forControl("slotA"));
    bButton.setTooltip(Tooltips::forControl("slotB"));
    copyButton.setTooltip(Tooltips::forControl("slotCopy"));

    prevButton.onClick = [this] { step(-1); };
    nextButton.onClick = [this] { step(1); };
    saveButton.onClick = [this] { save(); };
    // Refreshes at once, so the switch does not wait for the window's timer.
    aButton.onClick = [this] { slots.select(0); refresh(); };
    bButton.onClick = [this] { slots.select(1); refresh(); };
    copyButton.onClick = [this] { slots.copyToOther(); };
    nameButton.onClick = [this]
    {
        // Inside the window, so it scales with it and stays in the host's window.
        buildMenu().showMenuAsync(PopupMenu::Options()
                                      .withTargetComponent(&nameButton)
                                      .withParentComponent(getTopLevelComponent()),
                                  [safe = Component::SafePointer<PresetBar>(this)](int id)
                                  {
                                      // The menu is asynchronous: the bar may be gone by the time
                                      // a choice arrives, which the SafePointer detects.
                                      if (safe != nullptr && id != 0)
                                          safe->menuChosen(id);
                                  });
    };

    nameEditor.setFont(Font(13.0f));
    nameEditor.setJustification(Justification::centredLeft);
    nameEditor.setSelectAllWhenFocused(true);
    nameEditor.onReturnKey = [this] { commitName(); };
    nameEditor.onEscapeKey = [this] { endNaming(); };
    // Losing the focus cancels like Escape: the typed name is dropped.
    nameEditor.onFocusLost = [this] { endNaming(); };
    addChildComponent(nameEditor);

    relist();
    refresh();
}

void PresetBar::relist() { entries = library.list(); }

// The pointer refers into entries and is good until the next relist. Factory presets and unusable
// files are passed over even if the name matches.
const PresetLibrary::Entry* PresetBar::findUser(const String& name) const
{
    for (const auto& e : entries)
        if (!e.factory && e.usable() && e.name == name)
            return &e;
    return nullptr;
}

bool PresetBar::currentIsUserPreset() const
{
    const auto name = slots.getPresetName();
    const auto* entry = name.isNotEmpty() ? findUser(name) : nullptr;
    // The listing may be out of date, so the file itself is checked too.
    return entry != nullptr && entry->file.existsAsFile();
}

// Hands the error back so that callers can report and return in one statement. An empty error
// means success and also removes an older message.
String PresetBar::report(const String& error)
{
    if (error.isNotEmpty())
    {
        message = error;
        messageUntil = Time::getMillisecondCounter() + messageMs;
    }
    else
        message.clear();
    refresh();
    return error;
}

void PresetBar::refresh()
{
    // Messages expire here, so one disappears at the first refresh after its time is up.
    if (message.isNotEmpty() && Time::getMillisecondCounter() > messageUntil)
        message.clear();

    const int live = slots.getLive();
    aButton.setToggleState(live == 0, dontSendNotification);
    bButton.setToggleState(live == 1, dontSendNotification);
    copyButton.setButtonText(live == 0 ? "Copy A to B" : "Copy B to A");

    String shown = message;
    if (shown.isEmpty())
    {
        const auto name = slots.getPresetName();
        shown = (name.isEmpty() ? String("Untitled") : name) + (slots.isModified() ? " *" : "");
    }
    nameButton.setButtonText(shown);
    nameButton.setColour(TextButton::textColourOffId, message.isNotEmpty() ? accentColour : brightTextColour);
}

// The slots are not touched until the entry has proved usable and its state has been read, so a
// failure before that leaves the sound alone.
String PresetBar::load(const PresetLibrary::Entry& entry)
{
    if (!entry.usable())
        return report(entry.name + ": " + entry.problem);
    MemoryBlock state;
    if (const auto error = library.read(entry, parameters, state); error.isNotEmpty())
        return report(entry.name + ": " + error);
    if (!slots.applyPreset(state, entry.name))
        return report(entry.name + ": the preset holds no ZUK! state");
    return report({});
}

String PresetBar::step(int delta)
{
    relist();
    // These pointers refer into entries, so nothing may relist before load has returned.
    std::vector<const PresetLibrary::Entry*> usable;
    for (const auto& e : entries)
        if (e.usable())
            usable.push_back(&e);
    if (usable.empty())
        return report("No presets");

    const auto name = slots.getPresetName();
    int at = -1;
    for (size_t i = 0; i < usable.size(); ++i)
        if (usable[i]->name == name)
            at = (int) i;
    const int count = (int) usable.size();
    // An unknown name starts at the first preset going forward and at the last going back. Adding
    // count handles C++'s negative remainder: with 5 presets, at 0 and delta -1, -1 % 5 is -1,
    // plus 5 is 4, the last preset.
    const int next = at < 0 ? (delta > 0 ? 0 : count - 1) : ((at + delta) % count + count) % count;
    return load(*usable[(size_t) next]);
}

String PresetBar::save()
{
    relist();
    if (!currentIsUserPreset())
    {
        // The empty result means no error so far, not that anything is saved: that happens once
        // the name is committed.
        startNaming(Naming::saveAs);
        return {};
    }
    const auto name = slots.getPresetName();
    // Passes true because the name already belongs to the preset being saved over; saveAs passes
    // false.
    if (const auto error = library.save(name, slots.presetState(), true); error.isNotEmpty())
        return report(error);
    slots.presetApplied(name);
    relist();
    return report({});
}

String PresetBar::saveAs(const String& typed)
{
    // The trimmed name goes to both the library and the slots, because findUser compares names
    // exactly.
    const auto name = typed.trim();
    if (const auto error = library.save(name, slots.presetState(), false); error.isNotEmpty())
        return report(error);
    slots.presetApplied(name);
    relist();
    return report({});
}

String PresetBar::renameCurrent(const String& typed)
{
    relist();
    const auto* entry = findUser(slots.getPresetName());
    if (entry == nullptr)
        return report("Only a user preset can be renamed");
    const auto name = typed.trim();
    // entry points into entries, so the list is renewed only after the library has finished with
    // it.
    if (const auto error = library.rename(*entry, name); error.isNotEmpty())
        return report(error);
    slots.presetRenamed(name);
    relist();
    return report({});
}

String PresetBar::deleteCurrent()
{
    relist();
    const auto* entry = findUser(slots.getPresetName());
    if (entry == nullptr)
        return report("Only a user preset can be deleted");
    if (const auto error = library.remove(*entry); error.isNotEmpty())
        return report(error);
    // An empty name is what refresh shows as "Untitled".
    slots.presetRenamed({});
    relist();
    return report({});
}

// An item's id is its position in entries plus 1, whichever section it appears in, so menuChosen
// can map it back without a table. This holds only while entries is not listed again.
PopupMenu PresetBar::buildMenu()
{
    relist();
    const auto current = slots.getPresetName();
    PopupMenu menu;
    for (const auto mode : { Mode::kick, Mode::snare, Mode::drums })
    {
        menu.addSectionHeader(Parameters::modeName(mode));
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].factory && entries[i].mode == mode)
                menu.addItem(firstEntryId + (int) i, entries[i].name, true, entries[i].name == current);
    }
    bool anyUser = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        if (e.factory)
            continue;
        // The heading is added with the first user entry, so it does not appear over an empty
        // section.
        if (!anyUser)
            menu.addSectionHeader("User");
        anyUser = true;
        // An unusable file is listed with the reason and cannot be chosen.
        menu.addItem(firstEntryId + (int) i, e.usable() ? e.name : e.name + " (" + e.problem + ")", e.usable(),
                     e.usable() && e.name == current);
    }
    menu.addSeparator();
    menu.addItem(saveAsId, "Save As...");
    const bool user = currentIsUserPreset();
    menu.addItem(renameId, "Rename...", user);
    // Deleting asks once more, in a submenu: a slip of the mouse must not lose a preset.
    PopupMenu confirm;
    confirm.addItem(deleteId, "Delete \"" + current + "\" for good");
    menu.addSubMenu("Delete", confirm, user);
    return menu;
}

void PresetBar::menuChosen(int id)
{
    if (id == saveAsId)
        startNaming(Naming::saveAs);
    else if (id == renameId)
        startNaming(Naming::rename);
    else if (id == deleteId)
        deleteCurrent();
    else if (id >= firstEntryId && id < firstEntryId + (int) entries.size())
    {
        // Taken by value, so it stays valid even if entries is listed again. The result of load
        // can be dropped because the bar shows the error itself.
        const auto entry = entries[(size_t) (id - firstEntryId)];
        load(entry);
    }
}

void PresetBar::startNaming(Naming what)
{
    naming = what;
    if (what == Naming::none)
        return endNaming();
    const auto name = slots.getPresetName();
    // Rename starts from the current name, and so does Save As on a user preset; otherwise a
    // neutral name is offered.
    nameEditor.setText(what == Naming::rename || currentIsUserPreset() ? name : String("My preset"), false);
    nameEditor.setBounds(nameButton.getBounds());
    nameEditor.setVisible(true);
    nameButton.setVisible(false);
    // JUCE expects a component to be on screen when it takes the keyboard focus.
    if (isShowing())
        nameEditor.grabKeyboardFocus();
}

void PresetBar::commitName()
{
    // Both values are read before endNaming resets the mode. The field closes before the action
    // runs, so that an error can show on the name button.
    const auto what = naming;
    const auto text = nameEditor.getText();
    endNaming();
    if (what == Naming::saveAs)
        saveAs(text);
    else if (what == Naming::rename)
        renameCurrent(text);
}

// Hiding the field can itself cause a loss of focus and call this again, so it must stay harmless
// to repeat.
void PresetBar::endNaming()
{
    naming = Naming::none;
    nameEditor.setVisible(false);
    nameButton.setVisible(true);
}

void PresetBar::resized()
{
    const int h = getHeight();
    int x = 0;
    // Each call moves x on by the width plus a 4 px gap: the previous button covers 0 to 24, and
    // the name starts at 28. The widths are fixed and the row ends at 486 px, so a narrower bar
    // cuts off the copy button.
    const auto place = [&](Component& c, int w)
    {
        c.setBounds(x, 0, w, h);
        x += w + 4;
    };
    place(prevButton, 24);
    place(nameButton, 208);
    place(nextButton, 24);
    place(saveButton, 50);
    x += 8;
    place(aButton, 28);
    place(bButton, 28);
    place(copyButton, 92);
    // An open name field has to follow the button it covers.
    if (nameEditor.isVisible())
        nameEditor.setBounds(nameButton.getBounds());
}
