/*
 * Turns numbers and strings into text for JSON, CSV and aligned tables. The functions keep no
 * state, and each returns a new string. A number that is not finite becomes what its format can
 * hold: null in JSON, an empty CSV field, a dash in fixed-decimal text. Strings are processed as
 * UTF-8 bytes, except that table cells are measured in code points.
 */
#include "TextOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TextOutput
{
std::string jsonNumber(double value)
{
    // JSON has no literal for infinity or NaN.
    if (!std::isfinite(value))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string jsonString(const juce::String& s)
{
    std::string out = "\"";
    for (const char c : s.toStdString())
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast matters where char is signed: bytes of a multi-byte UTF-8 character
                // would be negative there and get escaped one by one instead of passing through.
                if (static_cast<unsigned char>(c) < 0x20)
                {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += esc;
                }
                else
                {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string csvField(const juce::String& s)
{
    const auto text = s.toStdString();
    // Plain text goes out unchanged; otherwise inner quotes are doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += (c == '"') ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Tests for finite itself because jsonNumber would give the word null.
std::string csvNumber(double value) { return std::isfinite(value) ? jsonNumber(value) : std::string(); }

// With one decimal, -0.04 prints as -0.0 and loses its sign, while -0.06 gives -0.1 and keeps it.
std::string fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // "-0.0" reads like a sign that means something.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

std::string table(const std::vector<std::vector<std::string>>& rows, const std::vector<size_t>& textColumns)
{
    // The first pass finds the widths, the second pads. Rows may differ in length.
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
        {
            // Width in code points, so a "µ" or "−" does not skew the columns.
            const auto n = static_cast<size_t>(juce::String::fromUTF8(row[c].c_str()).length());
            if (widths.size() <= c)
                widths.push_back(0);
            widths[c] = std::max(widths[c], n);
        }

    std::string out;
    for (const auto& row : rows)
    {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
        {
            const auto n = static_cast<size_t>(juce::String::fromUTF8(row[c].c_str()).length());
            // Cannot go below zero, as long as both passes measure cells the same way.
            const std::string pad(widths[c] - n, ' ');
            if (c > 0)
                line += "  ";
            const bool left = c == 0 || std::find(textColumns.begin(), textColumns.end(), c) != textColumns.end();
            line += left ? row[c] + pad : pad + row[c];
        }
        // Drops the padding after a left-aligned last cell.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}
} // namespace TextOutput
