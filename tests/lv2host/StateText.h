#pragma once
// The plug-in's saved state as its LV2 property carries it: the processor's
// bytes (the "VC2!" container around the XML text) written as text in the
// form JUCE's MemoryBlock::toBase64Encoding gives: the byte count in
// decimal, a full stop, then (count * 8 + 5) / 6 characters, each six bits
// of the bytes taken from the lowest bit up, in JUCE's own alphabet.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace statetext
{
inline constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

inline std::string encode(const std::vector<uint8_t>& bytes)
{
    const size_t numChars = (bytes.size() * 8 + 5) / 6;
    std::string text = std::to_string(bytes.size()) + ".";
    for (size_t i = 0; i < numChars; ++i)
    {
        int value = 0;
        for (size_t b = 0; b < 6; ++b)
        {
            const size_t bit = i * 6 + b;
            if (bit / 8 < bytes.size() && ((bytes[bit / 8] >> (bit % 8)) & 1) != 0)
                value |= 1 << b;
        }
        text += alphabet[value];
    }
    return text;
}

// Only the exact form encode() writes; anything else is no state.
inline std::optional<std::vector<uint8_t>> decode(const std::string& text)
{
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 9)
        return std::nullopt;
    size_t count = 0;
    for (size_t i = 0; i < dot; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        count = count * 10 + static_cast<size_t>(text[i] - '0');
    }
    if (text.size() - dot - 1 != (count * 8 + 5) / 6)
        return std::nullopt;

    std::vector<uint8_t> bytes(count, 0);
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const char* at = text[i] != '\0' ? std::strchr(alphabet, text[i]) : nullptr;
        if (at == nullptr)
            return std::nullopt;
        const int value = static_cast<int>(at - alphabet);
        for (size_t b = 0; b < 6; ++b)
        {
            const size_t bit = (i - dot - 1) * 6 + b;
            if (bit / 8 < count && ((value >> b) & 1) != 0)
                bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | (1u << (bit % 8)));
        }
    }
    return bytes;
}

// The processor's container: "VC2!", the text's length (32 bits, little
// endian), the text and a zero byte.
inline std::vector<uint8_t> container(const std::string& xml)
{
    std::vector<uint8_t> bytes { 'V', 'C', '2', '!' };
    const auto n = static_cast<uint32_t>(xml.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(n >> shift));
    bytes.insert(bytes.end(), xml.begin(), xml.end());
    bytes.push_back(0);
    return bytes;
}

inline std::optional<std::string> xmlOf(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 9 || std::memcmp(bytes.data(), "VC2!", 4) != 0)
        return std::nullopt;
    const uint32_t n = bytes[4] | (uint32_t(bytes[5]) << 8) | (uint32_t(bytes[6]) << 16) | (uint32_t(bytes[7]) << 24);
    if (n > bytes.size() - 8)
        return std::nullopt;
    std::string xml(reinterpret_cast<const char*>(bytes.data()) + 8, n);
    // copyXmlToBinary's count includes the terminating zero.
    while (!xml.empty() && xml.back() == '\0')
        xml.pop_back();
    return xml;
}

// The value attribute of the PARAM child with this id, as written.
inline std::optional<std::string> paramValue(const std::string& xml, const std::string& id)
{
    const std::string key = "<PARAM id=\"" + id + "\" value=\"";
    const auto at = xml.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const auto start = at + key.size();
    const auto end = xml.find('"', start);
    if (end == std::string::npos)
        return std::nullopt;
    return xml.substr(start, end - start);
}

// The same text with that PARAM's value replaced.
inline std::string withParamValue(std::string xml, const std::string& id, const std::string& value)
{
    const std::string key = "<PARAM id=\"" + id + "\" value=\"";
    const auto at = xml.find(key);
    if (at == std::string::npos)
        return xml;
    const auto start = at + key.size();
    const auto end = xml.find('"', start);
    return xml.replace(start, end - start, value);
}
} // namespace statetext
