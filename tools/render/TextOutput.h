#pragma once
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

// The tool's text formats: JSON values, CSV fields and aligned tables.
namespace TextOutput
{
// "%.9g", or null for a value that is not finite (nothing measured).
std::string jsonNumber(double value);
std::string jsonString(const juce::String& s);

// Quoted when it holds a comma, quote or line break; empty for a value that
// is not finite.
std::string csvField(const juce::String& s);
std::string csvNumber(double value);

// Fixed decimals, "-" for a value that is not finite; no "-0.0".
std::string fixed(double value, int decimals);

// Columns padded to their widest cell, two spaces between: numbers
// right-aligned, the first column and those listed in textColumns
// left-aligned.
std::string table(const std::vector<std::vector<std::string>>& rows, const std::vector<size_t>& textColumns = {});
} // namespace TextOutput
