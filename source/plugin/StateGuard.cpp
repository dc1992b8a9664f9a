#include "StateGuard.h"
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>

namespace
{
constexpr int maxNesting = 64; // our documents are two levels deep

// An upper bound of the element nesting of an XML text. Comments and other
// markup count as elements, which only makes the bound larger.
int nestingBound(const char* text, size_t length) noexcept
{
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != '<')
            continue;
        if (i + 1 < length && text[i + 1] == '/')
        {
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        ++depth;
        deepest = std::max(depth, deepest);

        // The end of the tag, honouring quoted attribute values.
        char quote = 0;
        size_t j = i + 1;
        for (; j < length; ++j)
        {
            const char c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                break; // a new tag begins: counted on its own
            else if (c == '>')
            {
                if (text[j - 1] == '/' || text[i + 1] == '?')
                    depth = depth > 0 ? depth - 1 : 0;
                break;
            }
        }
        i = j > i ? j - 1 : i;
    }
    return deepest;
}
} // namespace

bool StateGuard::isReadable(const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356)
        return true;

    const size_t stored = juce::ByteOrder::littleEndianInt(bytes + 4);
    const size_t length = std::min(stored, static_cast<size_t>(sizeInBytes) - 8);
    const char* text = bytes + 8;

    if (!juce::CharPointer_UTF8::isValidString(text, static_cast<int>(length)))
        return false;
    static const char doctype[] = "<!DOCTYPE";
    if (std::search(text, text + length, doctype, doctype + sizeof(doctype) - 1) != text + length)
        return false;
    return nestingBound(text, length) <= maxNesting;
}
