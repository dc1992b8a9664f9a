/*
 * Wraps a component state in a VST3 preset file and takes it out again. Writing lays down a fixed
 * header, the state and a chunk list with one entry. Reading follows the list offset from the
 * header, tests offsets and sizes against the file before using them, and copies out the first
 * component chunk. Both directions share the size constants and the class ID, but the field
 * positions are written out in each, so a layout change must be made in both.
 */
#include "Vst3PresetFile.h"
#include <cstring>

namespace Vst3PresetFile
{
namespace
{
// Magic, version, class ID and list offset: 48 bytes, which is also where the first chunk may
// begin.
constexpr int headerSize = 4 + 4 + 32 + 8;
constexpr int listEntrySize = 4 + 8 + 8;
// JUCE's VST3 component ends its state with this marker when it appends
// its private (bypass) record: ... int64 size, "JUCEPrivateData".
constexpr const char* jucePrivateMarker = "JUCEPrivateData";

// Writes exactly four bytes, without a terminator.
void writeId(juce::MemoryOutputStream& out, const char* id) { out.write(id, 4); }

juce::int64 readInt64(const char* p) { return static_cast<juce::int64>(juce::ByteOrder::littleEndianInt64(p)); }
} // namespace

juce::String componentClassId()
{
    // JUCE's VST3 wrapper builds the component ID from two fixed words and
    // the manufacturer and plug-in codes.
    const juce::uint32 words[] = { 0xABCDEF01u, 0x9182FAEBu, static_cast<juce::uint32>(JucePlugin_ManufacturerCode),
                                   static_cast<juce::uint32>(JucePlugin_PluginCode) };
    juce::String id;
    // Padding gives eight digits per word, 32 in all, which write() and read() rely on. The words
    // are unsigned, so widening them to 64 bits adds no sign digits.
    for (auto w : words)
        id << juce::String::toHexString(static_cast<juce::int64>(w)).paddedLeft('0', 8).toUpperCase();
    return id;
}

juce::MemoryBlock write(const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream out;
    const auto classId = componentClassId();
    const auto compOffset = static_cast<juce::int64>(headerSize);
    const auto compSize = static_cast<juce::int64>(componentState.getSize());
    // A state of 100 bytes puts the list at 148 and makes the file 148 + 8 + 20 = 176 bytes long.
    const auto listOffset = compOffset + compSize;

    writeId(out, "VST3");
    out.writeInt(1);
    out.write(classId.toRawUTF8(), 32);
    out.writeInt64(listOffset);
    out.write(componentState.getData(), componentState.getSize());

    writeId(out, "List");
    out.writeInt(1);
    writeId(out, "Comp");
    out.writeInt64(compOffset);
    out.writeInt64(compSize);
    return out.getMemoryBlock();
}

juce::String read(const juce::MemoryBlock& file, juce::MemoryBlock& componentState)
{
    // Cleared first and filled only just before success, so the error returns leave it empty.
    componentState.reset();
    const auto* data = static_cast<const char*>(file.getData());
    const auto size = static_cast<juce::int64>(file.getSize());

    if (size < 4 || std::memcmp(data, "VST3", 4) != 0)
        return "not a VST3 preset file";
    if (size < headerSize)
        return "the preset file is truncated (no complete header)";
    if (juce::ByteOrder::littleEndianInt(data + 4) < 1)
        return "the preset file has an unknown version";
    // Only hex digits are taken as text; anything else is surely not ours.
    juce::String classId;
    // Characters that are not hex digits are dropped, so a damaged ID comes out short and fails
    // the length test.
    for (int i = 8; i < 40; ++i)
        if (juce::CharacterFunctions::getHexDigitValue(static_cast<unsigned char>(data[i])) >= 0)
            classId += data[i];
    if (classId.length() != 32)
        return "the preset is for another plug-in";
    if (!classId.equalsIgnoreCase(componentClassId()))
        return "the preset is for another plug-in (class " + classId + ")";

    const auto listOffset = readInt64(data + 40);
    // Leaves room for the list's own eight bytes, its ID and entry count, which are read next.
    if (listOffset < headerSize || listOffset > size - 8)
        return "the preset file is truncated (no chunk list)";
    const char* list = data + listOffset;
    if (std::memcmp(list, "List", 4) != 0)
        return "the preset file's chunk list is damaged";
    const auto count = static_cast<juce::int64>(juce::ByteOrder::littleEndianInt(list + 4));
    // Divides the space left instead of multiplying the count. In a 176-byte file with its list at
    // 148, (176 - 148 - 8) / 20 allows one entry.
    if (count < 0 || count > (size - listOffset - 8) / listEntrySize)
        return "the preset file is truncated (chunk list)";

    for (juce::int64 i = 0; i < count; ++i)
    {
        const char* entry = list + 8 + i * listEntrySize;
        // Other chunks, such as a controller's, are passed over without checking their offsets.
        if (std::memcmp(entry, "Comp", 4) != 0)
            continue;
        const auto offset = readInt64(entry + 4);
        const auto chunkSize = readInt64(entry + 12);
        // The chunk lies between the header and the list.
        if (offset < headerSize || chunkSize < 0 || chunkSize > listOffset - offset)
            return "the preset file is truncated (component chunk)";
        if (chunkSize == 0)
            return "the preset holds no plug-in state";

        auto stateSize = chunkSize;
        const auto markerSize = static_cast<juce::int64>(std::strlen(jucePrivateMarker));
        const char* chunk = data + offset;
        // Sixteen stands for the size field in front of the marker and eight more bytes of the
        // record. With a chunk of 200, a 15-byte marker and 30 private bytes, rest is 169 and the
        // state is the first 139 bytes.
        if (stateSize >= markerSize + 16
            && std::memcmp(chunk + stateSize - markerSize, jucePrivateMarker, static_cast<size_t>(markerSize)) == 0)
        {
            const auto privateSize = readInt64(chunk + stateSize - markerSize - 8);
            const auto rest = stateSize - markerSize - 16;
            // Tested before the subtraction, so the state size cannot become negative or exceed
            // the chunk.
            if (privateSize < 0 || privateSize > rest)
                return "the preset's component chunk is damaged";
            stateSize = rest - privateSize;
        }
        componentState.append(chunk, static_cast<size_t>(stateSize));
        return {};
    }
    // Also reached when the list has no entries at all.
    return "the preset file has no component state";
}
} // namespace Vst3PresetFile
