// zuk-preset-files: writes the factory presets from the processor's own
// state at build time, so no preset file is ever edited by hand.
//
//   zuk-preset-files --vst3 DIR        DIR/<name>.vstpreset for each preset
//   zuk-preset-files --lv2 BUNDLE      BUNDLE/presets.ttl and BUNDLE/units.ttl, declared in
//                                      BUNDLE/manifest.ttl
//
// The LV2 manifest is the one JUCE's helper has just written; our section is
// appended once (a rerun replaces it), and the wrapper's single program entry
// is dropped: selecting it would change nothing. units.ttl gives the
// parameters measured in decibels and hertz their LV2 unit, so hosts label
// the numbers (the wrapper's own description has none).

#include "FactoryPresets.h"
#include "Vst3PresetFile.h"
#include "ZUKProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <iostream>
#include <optional>

namespace
{
const char* const sectionMarker = "# Factory presets (written by zuk-preset-files)\n";

int fail(const juce::String& message)
{
    std::cerr << "zuk-preset-files: " << message << std::endl;
    return 1;
}

// The URI of one preset: the plug-in's URI with the preset's name in
// lower case, words joined by '-'.
juce::String presetUri(const juce::String& pluginUri, const FactoryPreset& preset)
{
    return pluginUri + ":preset-" + juce::String(preset.name).toLowerCase().replaceCharacter(' ', '-');
}

// The LV2 unit of a parameter whose plain value is in one, if any.
std::optional<const char*> lv2Unit(Parameters::Format format)
{
    switch (format)
    {
        case Parameters::Format::decibel: return "units:db";
        case Parameters::Format::frequency:
        case Parameters::Format::highPassFrequency:
        case Parameters::Format::lowPassFrequency: return "units:hz";
        default: return std::nullopt; // percentages are 0..1 here, not LV2's 0..100
    }
}

bool replaceFileAtomically(const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temp(file);
    return temp.getFile().replaceWithText(text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}

int writeVst3(const juce::File& dir, ZUKProcessor& processor)
{
    if (!dir.createDirectory())
        return fail("cannot create " + dir.getFullPathName());
    // The folder holds only what this run writes: a renamed preset leaves no old file.
    for (const auto& old : dir.findChildFiles(juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();
    for (const auto& preset : factoryPresets())
    {
        const auto file = dir.getChildFile(juce::String(preset.name) + ".vstpreset");
        const auto bytes = Vst3PresetFile::write(factoryPresetState(preset, processor.parameters));
        juce::TemporaryFile temp(file);
        if (!temp.getFile().replaceWithData(bytes.getData(), bytes.getSize())
            || !temp.overwriteTargetFileWithTemporary())
            return fail("cannot write " + file.getFullPathName());
    }
    return 0;
}

int writeLv2(const juce::File& bundle, ZUKProcessor& processor)
{
    const auto manifestFile = bundle.getChildFile("manifest.ttl");
    auto manifest = manifestFile.loadFileAsString();
    if (manifest.isEmpty())
        return fail("no manifest in " + bundle.getFullPathName() + " (build the LV2 bundle first)");

    // The plug-in's URI, as the manifest's first subject names it.
    const auto pluginUri = manifest.fromFirstOccurrenceOf("\n<", false, false).upToFirstOccurrenceOf(">", false, false);
    if (pluginUri.isEmpty() || !manifest.contains("<" + pluginUri + ">\n\ta lv2:Plugin"))
        return fail("cannot find the plug-in in " + manifestFile.getFullPathName());

    manifest = manifest.upToFirstOccurrenceOf(sectionMarker, false, false);
    const auto programPreset = "<" + pluginUri + ":preset1>\n";
    if (manifest.contains(programPreset))
    {
        const auto before = manifest.upToFirstOccurrenceOf(programPreset, false, false);
        const auto after =
            manifest.fromFirstOccurrenceOf(programPreset, false, false).fromFirstOccurrenceOf("] .\n", false, false);
        manifest = before + after.trimCharactersAtStart("\n");
    }
    manifest = manifest.trimEnd() + "\n\n" + sectionMarker;
    manifest << "\n<" << pluginUri << ">\n\trdfs:seeAlso <units.ttl> .\n";

    juce::String units = "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";
    for (const auto& definition : Parameters::table)
        if (const auto unit = lv2Unit(definition.format))
            units << "<" << pluginUri << ":" << definition.id << "> units:unit " << *unit << " .\n";

    const auto stateKey = pluginUri + ":StateString";
    juce::String presets = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    for (const auto& preset : factoryPresets())
    {
        const auto uri = presetUri(pluginUri, preset);
        const juce::String head = "\n<" + uri + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri
            + "> ;\n\trdfs:label \"" + preset.name + "\" ;\n";
        manifest << head << "\trdfs:seeAlso <presets.ttl> .\n";
        // The wrapper restores its state from this one string property: the
        // processor's state in JUCE's text encoding.
        const auto state = factoryPresetState(preset, processor.parameters).toBase64Encoding();
        presets << head << "\tstate:state [\n\t\t<" << stateKey << "> \"" << state << "\"\n\t] .\n";
    }

    if (!replaceFileAtomically(bundle.getChildFile("presets.ttl"), presets)
        || !replaceFileAtomically(bundle.getChildFile("units.ttl"), units)
        || !replaceFileAtomically(manifestFile, manifest))
        return fail("cannot write the presets into " + bundle.getFullPathName());
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (argc != 3)
        return fail("usage: zuk-preset-files --vst3 DIR | --lv2 BUNDLE");

    const juce::String option(argv[1]);
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[2]));
    ZUKProcessor processor; // its layout gives every parameter a preset leaves out its default
    if (option == "--vst3")
        return writeVst3(dir, processor);
    if (option == "--lv2")
        return writeLv2(dir, processor);
    return fail("unknown option " + option);
}
