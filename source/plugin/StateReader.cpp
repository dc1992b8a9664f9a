/*
 * Turns the bytes of a saved state into a value tree, or into an invalid tree as soon as something
 * does not fit. The container entry point checks the eight-byte header and passes the text behind
 * it to the document entry point, which bounds its length and runs a Reader over it. The Reader's
 * methods share one cursor and one scratch string for the attribute value being decoded. They
 * consume what they recognise and hand a failure up to the caller, so a partly built tree is
 * dropped and does not reach the outside.
 */
#include "StateReader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
constexpr juce::uint32 containerMagic = 0x21324356; // "VC2!", as copyXmlToBinary writes it

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameStart(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }

// ASCII only, so a tag or key made of these characters is valid UTF-8 without a further check.
bool isNameChar(char c) noexcept { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Expects a code point already checked by reference(); nothing here refuses surrogates or values
// that are too large. For example 233 (0xe9) takes the two-byte branch and gives 0xc3 0xa9.
void appendUtf8(std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The exact form MemoryBlock::toBase64Encoding writes: the byte count, a full
// stop, then ((count * 8) + 5) / 6 characters of its alphabet. JUCE's decoder
// trusts the count, so a negative or huge one makes it allocate without
// bound; tying the count to the text's length bounds it by the input.
bool isBase64Encoding(const juce::String& text)
{
    static const juce::String alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const int dot = text.indexOfChar('.');
    const auto count = text.substring(0, dot);
    // A missing stop gives -1 and an empty count gives 0, so both fail here. At most nine digits
    // keeps the multiplication by eight below far inside 64 bits.
    if (dot <= 0 || dot > 9 || !count.containsOnly("0123456789"))
        return false;
    const auto characters = text.substring(dot + 1);
    // A count of 3 needs (24 + 5) / 6 = 4 characters. The alphabet itself holds a full stop, so
    // stops after the first one are data.
    return characters.length() == (count.getLargeIntValue() * 8 + 5) / 6 && characters.containsOnly(alphabet);
}

// Holds pointers into the caller's text, not a copy, so the text must outlive the Reader. The
// cursor is not set back to the start, so document() can be called once per object.
class Reader
{
public:
    Reader(const char* text, size_t length) noexcept : p(text), end(text + length) {}

    juce::ValueTree document()
    {
        if (!declaration())
            return {};
        skipSpace();
        auto root = rootElement();
        skipSpace();
        // Text left over after the root and its trailing white space makes the whole document
        // invalid, even though the root was read completely.
        return p == end ? root : juce::ValueTree();
    }

private:
    // Stays at or before end: the code tests atEnd() or the remaining length before it reads
    // through p.
    const char* p;
    const char* const end;
    std::string value; // one attribute value, decoded; reused

    bool atEnd() const noexcept { return p == end; }

    bool startsWith(std::string_view literal) const noexcept
    {
        return static_cast<size_t>(end - p) >= literal.size() && std::memcmp(p, literal.data(), literal.size()) == 0;
    }

    // Moves the cursor only on a full match, so callers can try one literal after another from the
    // same place.
    bool skip(std::string_view literal) noexcept
    {
        if (!startsWith(literal))
            return false;
        p += literal.size();
        return true;
    }

    // Tells whether there was any space, which attributes() and pseudoAttribute() need where a
    // separator is compulsory.
    bool skipSpace() noexcept
    {
        const char* const from = p;
        while (!atEnd() && isSpace(*p))
            ++p;
        return p != from;
    }

    // An empty view means no name starts here and the cursor has not moved. The view points into
    // the source text, so open tags can be kept without copying them.
    std::string_view name() noexcept
    {
        const char* const from = p;
        if (atEnd() || !isNameStart(*p))
            return {};
        while (!atEnd() && isNameChar(*p))
            ++p;
        return { from, static_cast<size_t>(p - from) };
    }

    // '<?xml version="1.0"' [' encoding="UTF-8"'] [' standalone="yes|no"'] '?>',
    // or nothing at all.
    bool declaration()
    {
        if (!skip("<?xml"))
            return true;
        std::string_view text;
        if (!pseudoAttribute("version", text) || text != "1.0")
            return false;
        // The key is optional, but a value that is present must fit. The order is fixed too: with
        // standalone first, a later encoding is left in front of "?>" and the declaration fails.
        if (pseudoAttribute("encoding", text) && !juce::String(text.data(), text.size()).equalsIgnoreCase("UTF-8"))
            return false;
        if (pseudoAttribute("standalone", text) && text != "yes" && text != "no")
            return false;
        skipSpace();
        return skip("?>");
    }

    // S key S? '=' S? '"' [A-Za-z0-9._-]* '"'; leaves the position alone when
    // the next pseudo-attribute is not this one.
    bool pseudoAttribute(std::string_view key, std::string_view& text) noexcept
    {
        const char* const from = p;
        if (skipSpace() && skip(key))
        {
            skipSpace();
            if (skip("="))
            {
                skipSpace();
                if (skip("\""))
                {
                    const char* const start = p;
                    while (!atEnd() && (isNameChar(*p) && *p != ':'))
                        ++p;
                    // Set before the closing quote is confirmed, so the caller may look at text
                    // only when the call returns true.
                    text = { start, static_cast<size_t>(p - start) };
                    if (skip("\""))
                        return true;
                }
            }
        }
        p = from;
        return false;
    }

    // The elements, depth first without recursion. Starts at the root's '<'.
    juce::ValueTree rootElement()
    {
        // The stack of elements still waiting for their end tag, with the tag text to compare. A
        // ValueTree refers to shared data, so children appended through this stack also show up
        // under root.
        std::vector<std::pair<juce::ValueTree, std::string_view>> open;
        juce::ValueTree root;
        int elements = 0;
        for (;;)
        {
            if (!skip("<"))
                return {};
            const auto tag = name();
            if (tag.empty())
                return {};
            // Counted before the node is made, so the 513th element is refused without creating
            // anything for it.
            if (++elements > StateReader::maxElements)
                return {};
            juce::ValueTree node { juce::Identifier(juce::String::fromUTF8(tag.data(), static_cast<int>(tag.size()))) };
            if (!attributes(node))
                return {};
            // attributes() stops in front of '/' or '>' or at the end of the text. A lone '/' or a
            // text that ends here matches neither literal and fails.
            const bool empty = skip("/>");
            if (!empty && !skip(">"))
                return {};

            // The stack is empty here only for the first start tag, because the inner loop returns
            // as soon as it empties again; root is therefore set once.
            if (open.empty())
                root = node;
            else
                open.back().first.appendChild(node, nullptr);
            if (!empty)
            {
                // Tested before the push, so no more than sixteen elements are open at a time.
                if (open.size() >= static_cast<size_t>(StateReader::maxDepth))
                    return {};
                open.emplace_back(node, tag);
            }

            // End tags and white space up to the next start tag.
            for (;;)
            {
                // In <A><B/></A>, B is appended but not pushed, </A> then pops A, and the empty
                // stack ends the document here.
                if (open.empty())
                    return root;
                skipSpace();
                // Whatever is not an end tag goes back to the outer loop, which insists on '<'.
                // That is where text content and a missing end tag are refused.
                if (!skip("</"))
                    break;
                if (name() != open.back().second)
                    return {};
                skipSpace();
                if (!skip(">"))
                    return {};
                open.pop_back();
            }
        }
    }

    bool attributes(juce::ValueTree& node)
    {
        for (int count = 0;; ++count)
        {
            const bool spaced = skipSpace();
            // Tested before the separator, so no space is needed in front of "/>" or ">". The end
            // of the text also returns true and fails in the caller.
            if (atEnd() || *p == '/' || *p == '>')
                return true;
            // Refuses a="1"b="2" for the missing space, and a seventeenth attribute once sixteen
            // have been read.
            if (!spaced || count == StateReader::maxAttributes)
                return false;
            const auto key = name();
            if (key.empty())
                return false;
            skipSpace();
            if (!skip("="))
                return false;
            skipSpace();
            // The order matters: attributeValue() starts behind the opening quote and stops in
            // front of the closing one.
            if (!skip("\"") || !attributeValue() || !skip("\""))
                return false;

            // As ValueTree::fromXml reads it: a "base64:" name holds a binary
            // property, which must be in the form JUCE writes.
            auto property = juce::String::fromUTF8(key.data(), static_cast<int>(key.size()));
            auto text = juce::String::fromUTF8(value.data(), static_cast<int>(value.size()));
            juce::var v(text);
            if (property.startsWith("base64:"))
            {
                juce::MemoryBlock block;
                // The form check has to come first, since the decoder sizes its block by the count
                // in the text.
                if (!isBase64Encoding(text) || !block.fromBase64Encoding(text))
                    return false;
                // Seven is the length of "base64:". A name that is only the prefix becomes empty
                // and is refused next.
                property = property.substring(7);
                v = juce::var(block);
            }
            if (property.isEmpty())
                return false;
            const juce::Identifier id(property);
            // Compared after the prefix is gone, so x and base64:x on one element count as a
            // repeat.
            if (node.hasProperty(id))
                return false; // XML forbids a repeated attribute
            node.setProperty(id, std::move(v), nullptr);
        }
    }

    // Up to the closing quote, decoded into value.
    bool attributeValue()
    {
        value.clear();
        while (!atEnd())
        {
            // Unsigned, so bytes from 0x80 up are not taken for negative values below 0x20 where
            // char is signed.
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"')
                return true;
            if (c == '&')
            {
                if (!reference())
                    return false;
            }
            else if (c < 0x20 || c == 0x7f || c == '<')
                return false;
            else if (c < 0x80)
            {
                value += static_cast<char>(c);
                ++p;
            }
            else if (!utf8Sequence())
                return false;
        }
        return false;
    }

    bool reference()
    {
        // The decoded character goes to value and is not scanned again: &quot; does not end the
        // attribute, and &amp;lt; yields the text &lt;.
        static constexpr std::pair<std::string_view, char> named[] = {
            { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' },
        };
        for (const auto& [entity, c] : named)
            if (skip(entity))
            {
                value += c;
                return true;
            }

        // JUCE writes a decimal reference for every character it does not
        // write plainly (controls, line breaks, tabs, anything beyond ASCII).
        if (!skip("&#"))
            return false;
        juce::uint32 code = 0;
        int digits = 0;
        while (!atEnd() && *p >= '0' && *p <= '9')
        {
            // Seven digits are enough for the largest code point, 1114111, and even 9999999 cannot
            // overflow 32 bits.
            if (++digits > 7)
                return false;
            code = code * 10 + static_cast<juce::uint32>(*p - '0');
            ++p;
        }
        if (digits == 0 || !skip(";"))
            return false;
        // Keeps value valid UTF-8 without embedded zeros. Control characters are let through in
        // this form: &#10; adds a line feed, which attributeValue() refuses when written plainly.
        if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        appendUtf8(value, code);
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong forms,
    // surrogates or code points beyond U+10FFFF.
    bool utf8Sequence()
    {
        const auto lead = static_cast<unsigned char>(*p);
        int more = 0;
        // Narrowed for four lead bytes: 0xe0 and 0xf0 would otherwise allow overlong forms, 0xed
        // surrogates, and 0xf4 values beyond U+10FFFF.
        unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf)
            more = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            more = 2;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            more = 3;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        }
        else
            return false;

        // The lead byte counts in end - p, so a three-byte sequence with two bytes left gives 2 <=
        // 2 and is refused before p[2] is read.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i)
        {
            const auto c = static_cast<unsigned char>(p[i]);
            if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf))
                return false;
        }
        value.append(p, static_cast<size_t>(more) + 1);
        p += more + 1;
        return true;
    }
};
} // namespace

juce::ValueTree StateReader::readDocument(const char* text, size_t length)
{
    // An empty text passes this test and fails in the Reader, which finds no '<'. The size limit
    // also keeps the Reader's casts to int in range.
    if (text == nullptr || length > static_cast<size_t>(maxBytes))
        return {};
    return Reader(text, length).document();
}

juce::ValueTree StateReader::readContainer(const void* data, int sizeInBytes)
{
    // The header is two 32-bit numbers, the magic and the text length, so at least one byte must
    // follow them.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxBytes)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != containerMagic)
        return {};
    // A container cut short by the host would otherwise be read as far as it
    // goes, and every parameter after the cut would fall back to its default.
    const auto length = static_cast<juce::uint64>(juce::ByteOrder::littleEndianInt(bytes + 4));
    // Added in 64 bits, so a declared length near 0xffffffff cannot wrap round and pass. A blob of
    // 108 bytes may declare up to 100; bytes behind the declared text are ignored.
    if (length == 0 || length + 8 > static_cast<juce::uint64>(sizeInBytes))
        return {};
    return readDocument(bytes + 8, static_cast<size_t>(length));
}
