/*
 * Keeps presets as files in one folder and puts the built-in ones in front of them. Names map to
 * file names through a reversible escape, so the folder itself is the only index and list scans it
 * again on every call. list, through inspect, and read share stateOfFile, which decides whether a
 * file is usable; save and rename both pass names through checkName before touching the disk.
 * Failures come back as message text, and an empty string means success.
 */
#include "PresetLibrary.h"
#include "FactoryPresets.h"
#include "StateReader.h"
#include "Vst3PresetFile.h"
#include <algorithm>
#include <cmath>

namespace
{
const juce::String extension(".vstpreset");

// '%' is escaped too, since a bare one followed by two hex digits would decode to something else.
// Each escaped character is at most 0x7f, so two digits are enough: ".a/b" becomes "%2Ea%2Fb" plus
// the extension.
bool needsEscape(juce::juce_wchar c, bool first)
{
    return c == '/' || c == '%' || c < 0x20 || c == 0x7f || (first && c == '.');
}

int hexValue(juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A') + 10;
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a') + 10;
    return -1;
}

// The state inside a preset file, checked to be this plug-in's.
juce::String stateOfFile(const juce::File& file, juce::MemoryBlock& state, juce::ValueTree* tree = nullptr)
{
    // Cleared first and filled only after the last check, so a caller that gets an error holds an
    // empty block.
    state.reset();
    const auto size = file.getSize();
    if (size > PresetLibrary::maxFileBytes)
        return "too large to be a preset";
    juce::MemoryBlock contents;
    if (!file.loadFileAsData(contents))
        return "cannot be read";
    juce::MemoryBlock read;
    if (const auto error = Vst3PresetFile::read(contents, read); error.isNotEmpty())
        return error;
    auto parsed = StateReader::readContainer(read.getData(), static_cast<int>(read.getSize()));
    if (!parsed.hasType("ZUK"))
        return "the preset holds no ZUK! state";
    state = std::move(read);
    if (tree != nullptr)
        *tree = std::move(parsed);
    return {};
}
} // namespace

PresetLibrary::PresetLibrary(juce::File folderToUse) : folder(std::move(folderToUse)) {}

juce::File PresetLibrary::defaultFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".vst3/presets/Brellow Studios/ZUK!");
}

juce::String PresetLibrary::fileNameFor(const juce::String& name)
{
    juce::String out;
    bool first = true;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p, first = false)
    {
        const auto c = *p;
        if (needsEscape(c, first))
            out << "%" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2).toUpperCase();
        else
            out += juce::String::charToString(c);
    }
    return out + extension;
}

// Undoes fileNameFor: "%2Ea.vstpreset" gives ".a". A '%' without two hex digits after it stands
// for itself, so a file called "50%.vstpreset" is listed as "50%", although fileNameFor would
// write that name as "50%25.vstpreset". An existing preset must therefore be reached through its
// entry's file, not through its name.
juce::String PresetLibrary::nameFromFile(const juce::File& file)
{
    const auto base = file.getFileName().dropLastCharacters(extension.length());
    juce::String out;
    for (int i = 0; i < base.length(); ++i)
    {
        const auto c = base[i];
        if (c == '%' && i + 2 < base.length() && hexValue(base[i + 1]) >= 0 && hexValue(base[i + 2]) >= 0)
        {
            out += juce::String::charToString(static_cast<juce::juce_wchar>(hexValue(base[i + 1]) * 16 + hexValue(base[i + 2])));
            i += 2;
        }
        else
            out += juce::String::charToString(c);
    }
    return out;
}

juce::String PresetLibrary::checkName(const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A preset needs a name";
    if (findFactoryPreset(name) != nullptr)
        return "\"" + name.trim() + "\" is a factory preset";
    // The limit covers the finished file name: the extension takes 10 of the 255 bytes and each
    // escaped character 3, and letters outside ASCII count by their UTF-8 length.
    if (fileNameFor(name).getNumBytesAsUTF8() > static_cast<size_t>(maxFileNameBytes))
        return "The name is too long";
    return {};
}

juce::File PresetLibrary::fileFor(const juce::String& name) const { return folder.getChildFile(fileNameFor(name)); }

PresetLibrary::Entry PresetLibrary::inspect(const juce::File& file) const
{
    Entry entry;
    entry.name = nameFromFile(file);
    entry.file = file;
    juce::MemoryBlock state;
    juce::ValueTree tree;
    entry.problem = stateOfFile(file, state, &tree);
    if (entry.usable())
    {
        const auto mode = tree.getChildWithProperty("id", "mode");
        // A missing or non-finite value counts as 2. The finite check guards the rounding, because
        // std::clamp lets NaN through and rounding it has no defined result. Finite values are
        // held to 0..2, so 7.0 gives 2 and 0.6 gives 1.
        const auto value = static_cast<double>(mode.getProperty("value", 2.0));
        entry.mode = modeFromIndex(std::isfinite(value) ? juce::roundToInt(std::clamp(value, 0.0, 2.0)) : 2);
    }
    return entry;
}

std::vector<PresetLibrary::Entry> PresetLibrary::list() const
{
    std::vector<Entry> entries;
    for (const auto& preset : factoryPresets())
    {
        Entry entry;
        entry.name = preset.name;
        entry.factory = true;
        entry.mode = preset.mode;
        entries.push_back(entry);
    }

    std::vector<Entry> user;
    for (const auto& file : juce::RangedDirectoryIterator(folder, false, "*" + extension, juce::File::findFiles))
    {
        // Counts the entries kept, so files skipped for a factory name don't use up the limit.
        // Past it, which files are shown depends on the directory's order, since sorting comes
        // after.
        if (static_cast<int>(user.size()) >= maxUserFiles)
            break;
        const auto& f = file.getFile();
        if (findFactoryPreset(nameFromFile(f)) == nullptr)
            user.push_back(inspect(f));
    }
    // Only the user part is sorted; natural comparison puts "Kit 2" before "Kit 10".
    std::sort(user.begin(), user.end(),
              [](const Entry& a, const Entry& b) { return a.name.compareNatural(b.name) < 0; });
    entries.insert(entries.end(), user.begin(), user.end());
    return entries;
}

juce::String PresetLibrary::read(const Entry& entry, const juce::AudioProcessorValueTreeState& parameters,
                                 juce::MemoryBlock& state) const
{
    state.reset();
    if (entry.factory)
    {
        const auto* preset = findFactoryPreset(entry.name);
        if (preset == nullptr)
            return "no factory preset \"" + entry.name + "\"";
        state = factoryPresetState(*preset, parameters);
        return {};
    }
    return stateOfFile(entry.file, state);
}

juce::String PresetLibrary::save(const juce::String& name, const juce::MemoryBlock& state, bool replace) const
{
    if (const auto problem = checkName(name); problem.isNotEmpty())
        return problem;
    const auto file = fileFor(name.trim());
    if (file.exists() && !replace)
        return "A preset named \"" + name.trim() + "\" exists";
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return "Cannot create the preset folder " + folder.getFullPathName();

    // Written beside the target and moved over it: a full disk or a crash
    // leaves the old file, never half a new one.
    juce::TemporaryFile temp(file);
    const auto bytes = Vst3PresetFile::write(state);
    if (!temp.getFile().replaceWithData(bytes.getData(), bytes.getSize()) || !temp.overwriteTargetFileWithTemporary())
        return "Cannot write " + file.getFullPathName();
    return {};
}

juce::String PresetLibrary::rename(const Entry& entry, const juce::String& newName) const
{
    if (entry.factory)
        return "Factory presets cannot be renamed";
    if (const auto problem = checkName(newName); problem.isNotEmpty())
        return problem;
    const auto target = fileFor(newName.trim());
    // The same name is accepted here, as the exists check below would find the preset's own file
    // and refuse it. That check has to stay ahead of moveFileTo, which deletes an existing target.
    if (target == entry.file)
        return {};
    if (target.exists())
        return "A preset named \"" + newName.trim() + "\" exists";
    if (!entry.file.moveFileTo(target))
        return "Cannot rename " + entry.file.getFullPathName();
    return {};
}

juce::String PresetLibrary::remove(const Entry& entry) const
{
    if (entry.factory)
        return "Factory presets cannot be deleted";
    // deleteFile also reports success when the file is already gone.
    if (!entry.file.deleteFile())
        return "Cannot delete " + entry.file.getFullPathName();
    return {};
}
