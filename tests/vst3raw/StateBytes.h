#pragma once
// Component states in the forms JUCE's VST3 wrapper writes and reads, built
// byte by byte so that tests can also hand it forms it never writes.
//
// A state is the processor's own bytes followed by the wrapper's private
// section: eight zero bytes, the private bytes (a binary ValueTree holding
// the bypass flag), their count as a little-endian 64-bit word, and the
// marker "JUCEPrivateData".

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vst3raw
{
using Bytes = std::vector<uint8_t>;

inline const std::string privateMarker = "JUCEPrivateData";

// What JUCE's XML writer puts before the root element.
inline const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";

inline void append(Bytes& to, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    to.insert(to.end(), p, p + n);
}

inline void append(Bytes& to, const std::string& s) { append(to, s.data(), s.size()); }

inline void append(Bytes& to, const Bytes& b) { append(to, b.data(), b.size()); }

inline void appendLittleEndian(Bytes& to, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint64_t littleEndian64(const Bytes& from, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;)
        value = (value << 8) | from.at(at + i);
    return value;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// JUCE's binary XML container (AudioProcessor::copyXmlToBinary): the magic
// 0x21324356 ("VC2!") and the text's length, both little-endian 32-bit,
// then the text and a zero byte.
inline Bytes xmlContainer(const std::string& text)
{
    Bytes out;
    appendLittleEndian(out, 0x21324356u, 4);
    appendLittleEndian(out, text.size(), 4);
    append(out, text);
    out.push_back(0);
    return out;
}

// OutputStream::writeCompressedInt: the count of magnitude bytes (top bit
// set for a negative value), then the magnitude, little-endian.
inline Bytes compressedInt(int32_t value)
{
    auto magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    Bytes digits;
    for (; magnitude > 0; magnitude >>= 8)
        digits.push_back(static_cast<uint8_t>(magnitude));
    Bytes out { static_cast<uint8_t>(digits.size() | (value < 0 ? 0x80u : 0u)) };
    append(out, digits);
    return out;
}

// The private bytes the wrapper writes: ValueTree::writeToStream of a tree
// "JUCEPrivateData" with one property, Bypass, a bool var (count 1, then
// marker 2 for true, 3 for false), and no children.
inline Bytes bypassTree(bool bypassed)
{
    Bytes out;
    append(out, privateMarker.c_str(), privateMarker.size() + 1);
    append(out, compressedInt(1));
    append(out, "Bypass", 7);
    append(out, compressedInt(1));
    out.push_back(bypassed ? 2 : 3);
    append(out, compressedInt(0));
    return out;
}

// The processor's bytes with the private section after them; `sizeWord`
// replaces the count the section would carry.
inline Bytes withPrivateSection(Bytes processor, const Bytes& privateBytes,
                                std::optional<uint64_t> sizeWord = std::nullopt)
{
    appendLittleEndian(processor, 0, 8);
    append(processor, privateBytes);
    appendLittleEndian(processor, sizeWord.value_or(privateBytes.size()), 8);
    append(processor, privateMarker);
    return processor;
}

// A state split into the processor's bytes and the private bytes, when it
// ends in a well-framed private section.
struct SplitState
{
    Bytes processor, privateBytes;
};

inline std::optional<SplitState> splitPrivateSection(const Bytes& state)
{
    const size_t marker = privateMarker.size();
    if (state.size() < marker + 16
        || std::memcmp(state.data() + state.size() - marker, privateMarker.data(), marker) != 0)
        return std::nullopt;
    const uint64_t size = littleEndian64(state, state.size() - marker - 8);
    if (size > state.size() - marker - 16)
        return std::nullopt;
    const auto privateEnd = state.end() - static_cast<std::ptrdiff_t>(marker + 8);
    const auto privateStart = privateEnd - static_cast<std::ptrdiff_t>(size);
    const auto processorEnd = privateStart - 8;
    if (!std::all_of(processorEnd, privateStart, [](uint8_t b) { return b == 0; }))
        return std::nullopt;
    return SplitState { Bytes(state.begin(), processorEnd), Bytes(privateStart, privateEnd) };
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace vst3raw
