// User presets as files: names that round-trip through file names and never
// leave the folder, saving whole files, and bad files listed with a reason.

#include "FactoryPresets.h"
#include "PresetLibrary.h"
#include "ScratchDir.h"
#include "StateReader.h"
#include "Vst3PresetFile.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>

namespace
{
// Returns the first entry with this name, or null. The pointer goes into the caller's vector, so
// it dangles once that vector is assigned again, as the tests do after each new list().
const PresetLibrary::Entry* find(const std::vector<PresetLibrary::Entry>& entries, const juce::String& name)
{
    for (const auto& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Counts every match, where find() stops at the first and so can't show that a name is listed
// twice.
int countNamed(const std::vector<PresetLibrary::Entry>& entries, const juce::String& name)
{
    int n = 0;
    for (const auto& e : entries)
        n += e.name == name ? 1 : 0;
    return n;
}

// Takes the value in the parameter's own units and hands it over as the 0 to 1 value the host
// interface uses. The ID must exist, because the pointer isn't checked.
void setValue(ZUKProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}
} // namespace

TEST(PresetLibrary, AnyNameRoundTripsAndStaysInTheFolder)
{
    ScratchDir dir("zuk-presets");
    ASSERT_TRUE(dir.isReady());
    PresetLibrary library(dir.get());
    ZUKProcessor p;
    const auto state = p.soundSlots.presetState();

    // Each name tries another way to break a file name: separators, parent folders, a leading dot,
    // a control character, text outside ASCII. "%2F literal" already looks like an escaped slash
    // and has to come back as those same characters, not as a slash.
    const juce::String names[] = {
        "Big Room",
        juce::CharPointer_UTF8("Gr\xc3\xbc\xc3\x9f" "e \xc3\xa4 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\xa5\x81"), // Grüße ä 日本 🥁
        "../../escape",
        "a/b/c",
        "100% wet",
        "%2F literal",
        ".hidden",
        "..",
        "tab\there",
        "back\\slash",
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        const auto fileName = PresetLibrary::fileNameFor(name);
        EXPECT_FALSE(fileName.containsChar('/'));
        EXPECT_FALSE(fileName.startsWithChar('.'));
        // nameFromFile must undo fileNameFor exactly, because the name shown to the user is
        // derived from the file name.
        EXPECT_EQ(PresetLibrary::nameFromFile(dir.get().getChildFile(fileName)), name);
        // An empty string means success; anything else is the reason for the failure. Replacing is
        // off, so two names that map to the same file would fail here.
        ASSERT_EQ(library.save(name, state, false), "");
    }
    const auto entries = library.list();
    // Looked up only after all the saves, so a later name that had overwritten or hidden an
    // earlier one would show.
    for (const auto& name : names)
    {
        const auto* entry = find(entries, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry->usable()) << entry->problem;
        EXPECT_EQ(entry->file.getParentDirectory(), dir.get()) << name;
    }
    // Nothing was written outside the folder.
    EXPECT_EQ(dir.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), (int) std::size(names));
}

TEST(PresetLibrary, NamesThatCannotBeAUserPreset)
{
    EXPECT_EQ(PresetLibrary::checkName("Mine"), "");
    // Refused are no name, blanks only, a name with blanks at both ends, and one of 250
    // characters.
    for (const juce::String name : { juce::String(), juce::String("   "), juce::String(" tight KICK "),
                                     juce::String::repeatedString("x", 250) })
        EXPECT_NE(PresetLibrary::checkName(name), "") << name;
}

TEST(PresetLibrary, SaveReplaceRenameDelete)
{
    ScratchDir dir("zuk-presets");
    PresetLibrary library(dir.get());
    ZUKProcessor p;
    // Mode 1 is what the entry's mode is checked against further down: the listing has to find
    // Snare in the file itself.
    setValue(p, "mode", 1.0f);
    setValue(p, "s2", 0.4f);
    const auto first = p.soundSlots.presetState();

    ASSERT_EQ(library.save("Mine", first, false), "");
    auto entries = library.list();
    const auto* mine = find(entries, "Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->factory);
    EXPECT_EQ(mine->mode, Mode::snare);
    juce::MemoryBlock read;
    EXPECT_EQ(library.read(*mine, p.parameters, read), "");
    // The state comes back byte for byte, not just with equal parameter values.
    EXPECT_EQ(read, first);

    // The same name again only replaces when asked to.
    setValue(p, "s2", -0.2f);
    const auto second = p.soundSlots.presetState();
    // A refused save must leave the old file whole, so the first state is read again after it.
    EXPECT_NE(library.save("Mine", second, false), "");
    EXPECT_EQ(library.read(*mine, p.parameters, read), "");
    EXPECT_EQ(read, first);
    EXPECT_EQ(library.save("Mine", second, true), "");
    // The entry was listed before the replacement and still gives the new bytes: read() goes to
    // the file each time. The pointer is good until entries is assigned again below.
    EXPECT_EQ(library.read(*mine, p.parameters, read), "");
    EXPECT_EQ(read, second);
    EXPECT_EQ(dir.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";

    ASSERT_EQ(library.save("Other", first, false), "");
    // Listed again so that the entries include "Other"; from here on the old pointer must not be
    // used.
    entries = library.list();
    EXPECT_NE(library.rename(*find(entries, "Mine"), "Other"), "") << "a rename never replaces";
    EXPECT_EQ(library.rename(*find(entries, "Mine"), "Renamed"), "");
    entries = library.list();
    EXPECT_EQ(find(entries, "Mine"), nullptr);
    ASSERT_NE(find(entries, "Renamed"), nullptr);
    EXPECT_EQ(library.read(*find(entries, "Renamed"), p.parameters, read), "");
    // A rename moves the content unchanged: it is still the second state.
    EXPECT_EQ(read, second);

    EXPECT_EQ(library.remove(*find(entries, "Renamed")), "");
    entries = library.list();
    EXPECT_EQ(find(entries, "Renamed"), nullptr);

    // Factory presets stay as they are.
    const auto* factory = find(entries, factoryPresets().front().name);
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->factory);
    EXPECT_NE(library.rename(*factory, "X"), "");
    EXPECT_NE(library.remove(*factory), "");
    // Even with replacing allowed, a user preset can't take the name of a factory preset.
    EXPECT_NE(library.save(factory->name, first, true), "");
}

TEST(PresetLibrary, AFolderThatCannotBeMadeIsAnErrorAndWritesNothing)
{
    ScratchDir dir("zuk-presets");
    // A plain file stands where the parent folder would have to be, so the library's folder can't
    // be created.
    const auto blocker = dir.get().getChildFile("file");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    PresetLibrary library(blocker.getChildFile("ZUK!"));
    ZUKProcessor p;
    EXPECT_NE(library.save("Mine", p.soundSlots.presetState(), false), "");
    EXPECT_EQ(blocker.loadFileAsString(), "not a folder");
}

TEST(PresetLibrary, BadFilesAreListedWithTheReason)
{
    ScratchDir dir("zuk-presets");
    PresetLibrary library(dir.get());
    ZUKProcessor p;
    const auto good = Vst3PresetFile::write(p.soundSlots.presetState());
    // The first n bytes of a block; n must not exceed the block's size.
    const auto bytes = [](const juce::MemoryBlock& b, size_t n) { return juce::MemoryBlock(b.getData(), n); };

    auto foreign = good; // another plug-in's class ID
    // Byte 8 is the first character of the class ID, after the four-byte magic and the four-byte
    // version. Choosing 'B' when it is already 'A' makes sure the byte really changes.
    static_cast<char*>(foreign.getData())[8] = static_cast<char>(foreign[8] == 'A' ? 'B' : 'A');
    // The container is well formed here and only the state inside is foreign, so the check of the
    // state itself has to catch it.
    juce::MemoryBlock notOurs = Vst3PresetFile::write(juce::MemoryBlock("garbage state", 13));
    juce::MemoryBlock huge;
    // One byte over the limit and filled with zeros, the smallest size that must be refused.
    huge.setSize(static_cast<size_t>(PresetLibrary::maxFileBytes) + 1, true);

    // Thirty bytes end inside the class ID, which takes up bytes 8 to 39, so "Truncated" has no
    // complete header.
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "Truncated", bytes(good, 30) },
        { "Empty", {} },
        { "Foreign", foreign },
        { "Not ZUK", notOurs },
        { "Huge", huge },
    };
    for (const auto& [name, data] : files)
    {
        const auto file = dir.get().getChildFile(juce::String(name) + ".vstpreset");
        // (JUCE deletes a file replaced with no data.)
        ASSERT_TRUE(data.isEmpty() ? file.create().wasOk() : file.replaceWithData(data.getData(), data.getSize()));
    }
    // A folder is no preset, even with the right extension, and is left out of the list instead of
    // being shown as a bad file.
    ASSERT_TRUE(dir.get().getChildFile("Folder.vstpreset").createDirectory());
    // The installed copy of a factory preset is the factory preset, listed once.
    ASSERT_TRUE(dir.get()
                    .getChildFile(juce::String(factoryPresets().front().name) + ".vstpreset")
                    .replaceWithData(good.getData(), good.getSize()));

    const auto entries = library.list();
    for (const auto& [name, data] : files)
    {
        const auto* entry = find(entries, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_FALSE(entry->usable()) << name;
        juce::MemoryBlock state;
        EXPECT_NE(library.read(*entry, p.parameters, state), "") << name;
        // A failed read leaves no partial state behind that a caller could apply.
        EXPECT_EQ(state.getSize(), 0u) << name;
    }
    EXPECT_EQ(find(entries, "Folder"), nullptr);
    EXPECT_EQ(countNamed(entries, factoryPresets().front().name), 1);
}

TEST(PresetLibrary, ASavedPresetLoadsAsTheRenderToolAndTheHostsLoadIt)
{
    // The bar applies a preset through the slots; the render tool and the
    // VST3 and LV2 builds hand the file's state to setStateInformation.
    ScratchDir dir("zuk-presets");
    PresetLibrary library(dir.get());
    ZUKProcessor source;
    setValue(source, "mode", 0.0f);
    setValue(source, "k2", 0.37f);
    setValue(source, "eq2f", 1234.5f);
    setValue(source, "eqLpSlope", 2.0f);
    setValue(source, "ceiling", -0.7f);
    ASSERT_EQ(library.save("Shared", source.soundSlots.presetState(), false), "");

    juce::MemoryBlock file, state;
    ASSERT_TRUE(dir.get().getChildFile("Shared.vstpreset").loadFileAsData(file));
    ASSERT_EQ(Vst3PresetFile::read(file, state), "");
    ZUKProcessor host;
    // The path of a host: only the state taken out of the file, with no library involved.
    host.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    ZUKProcessor bar;
    const auto entries = library.list();
    juce::MemoryBlock fromLibrary;
    ASSERT_EQ(library.read(*find(entries, "Shared"), bar.parameters, fromLibrary), "");
    // The path of the preset bar: the library reads the file and the slots apply it.
    ASSERT_TRUE(bar.soundSlots.applyPreset(fromLibrary, "Shared"));

    for (int i = 0; i < source.getParameters().size(); ++i)
    {
        SCOPED_TRACE(source.getParameters()[i]->getName(64).toStdString());
        // Exact equality is wanted, since both paths start from the same bytes; a rounding step in
        // just one of them would fail here.
        EXPECT_EQ(host.getParameters()[i]->getValue(), source.getParameters()[i]->getValue());
        EXPECT_EQ(bar.getParameters()[i]->getValue(), host.getParameters()[i]->getValue());
    }
}
