#pragma once
#include <juce_core/juce_core.h>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

// The host-visible parameter listing kept in tests/plugin/golden: one
// tab-separated row per parameter in host order, after a header row that
// names the columns. The plug-in tests hold the processor against it, the
// host tests the loaded bundle.
namespace ParameterListing
{
enum Column
{
    index,
    id,
    name,
    kind,
    version,
    start,
    end,
    interval,
    skew,
    steps,
    defaultPlain,
    defaultNormalised,
    rawDefault,
    label,
    category,
    automatable,
    firstText, // one value text per entry of textPositions from here on
};

// The normalised values whose texts the listing records.
constexpr float textPositions[] = { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f };
constexpr int numColumns = firstText + static_cast<int>(std::size(textPositions));

inline juce::File goldenDir() { return juce::File(ZUK_GOLDEN_DIR); }
inline juce::File listingFile() { return goldenDir().getChildFile("parameters.tsv"); }

// Plain decimal text that reads back to the same float.
inline juce::String number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

inline juce::String row(const juce::StringArray& fields) { return fields.joinIntoString("\t") + "\n"; }

// The data rows of a listing text, split into their fields (empty fields kept).
inline std::vector<juce::StringArray> parse(const juce::String& text)
{
    std::vector<juce::StringArray> rows;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;
        juce::StringArray fields;
        int from = 0;
        for (int tab = line.indexOfChar('\t'); tab >= 0; tab = line.indexOfChar(from, '\t'))
        {
            fields.add(line.substring(from, tab));
            from = tab + 1;
        }
        fields.add(line.substring(from));
        rows.push_back(fields);
    }
    return rows;
}

inline std::vector<juce::StringArray> readGolden() { return parse(listingFile().loadFileAsString()); }
} // namespace ParameterListing
