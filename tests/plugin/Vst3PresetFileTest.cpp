// The VST3 preset container: its exact byte layout, and every damaged or
// foreign file refused with a message instead of a crash or a wrong state.

#include "StateContainer.h"
#include "Vst3PresetFile.h"
#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytes(const std::string& s) { return juce::MemoryBlock(s.data(), s.size()); }

// Reads eight bytes, lowest first, with no range check: the caller must have made sure that offset
// + 8 fits in the block.
juce::int64 int64At(const juce::MemoryBlock& m, size_t offset)
{
    return static_cast<juce::int64>(juce::ByteOrder::littleEndianInt64(static_cast<const char*>(m.getData()) + offset));
}

std::string textAt(const juce::MemoryBlock& m, size_t offset, size_t length)
{
    return std::string(static_cast<const char*>(m.getData()) + offset, length);
}

// What JUCE's VST3 component appends to the processor's state.
juce::MemoryBlock withJucePrivateRecord(const juce::MemoryBlock& state, const std::string& record)
{
    // The trailer is eight zero bytes, the record, its length as a 64-bit number and a
    // 15-character tag without a terminator, so it can be found by working back from the end.
    juce::MemoryOutputStream out;
    out.write(state.getData(), state.getSize());
    out.writeInt64(0);
    out.write(record.data(), record.size());
    out.writeInt64(static_cast<juce::int64>(record.size()));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}
} // namespace

TEST(Vst3PresetFile, ClassIdIsTheAudioComponents)
{
    EXPECT_EQ(Vst3PresetFile::componentClassId(), juce::String("ABCDEF019182FAEB42726C775A754B64"));
}

TEST(Vst3PresetFile, ExactLayout)
{
    const auto state = stateContainer("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZUK/>");
    const auto file = Vst3PresetFile::write(state);
    const size_t n = state.getSize();
    // Asserted, since the checks below index the file without range tests. The header takes 4 + 4
    // + 32 + 8 = 48 bytes, the state n, the list's tag and count 8, and its one entry 4 + 8 + 8 =
    // 20.
    ASSERT_EQ(file.getSize(), 48 + n + 8 + 20);

    EXPECT_EQ(textAt(file, 0, 4), "VST3");
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(file.getData()) + 4), 1u);
    EXPECT_EQ(textAt(file, 8, 32), "ABCDEF019182FAEB42726C775A754B64");
    // The header's last field points at the chunk list, which directly follows the state.
    EXPECT_EQ(int64At(file, 40), static_cast<juce::int64>(48 + n));
    EXPECT_EQ(std::memcmp(static_cast<const char*>(file.getData()) + 48, state.getData(), n), 0);

    const size_t list = 48 + n;
    EXPECT_EQ(textAt(file, list, 4), "List");
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(file.getData()) + list + 4), 1u);
    EXPECT_EQ(textAt(file, list + 8, 4), "Comp");
    EXPECT_EQ(int64At(file, list + 12), 48);
    EXPECT_EQ(int64At(file, list + 20), static_cast<juce::int64>(n));
}

TEST(Vst3PresetFile, ReadsBackWhatItWritesAndDropsJucesPrivateRecord)
{
    const auto state = stateContainer("<ZUK><PARAM id=\"k1\" value=\"0.5\"/></ZUK>");
    juce::MemoryBlock read;
    // An empty message means success.
    EXPECT_EQ(Vst3PresetFile::read(Vst3PresetFile::write(state), read), juce::String());
    EXPECT_EQ(read, state);

    // The trailer goes into the file with the state, and reading has to strip it: the result
    // equals the bare state, not the whole component chunk.
    EXPECT_EQ(Vst3PresetFile::read(Vst3PresetFile::write(withJucePrivateRecord(state, "bypass record")), read),
              juce::String());
    EXPECT_EQ(read, state);

    // A host's file: controller state first, then the component's, listed in that order.
    juce::MemoryOutputStream host;
    host << "VST3";
    host.writeInt(1);
    host << "ABCDEF019182FAEB42726C775A754B64";
    const auto n = static_cast<juce::int64>(state.getSize());
    // The three controller bytes take 48 to 50, so the state starts at 51 and the list at 51 + n.
    // A reader that took the first entry, or assumed offset 48, would return the wrong bytes.
    host.writeInt64(48 + 3 + n);
    host << "ctl";
    host.write(state.getData(), state.getSize());
    host << "List";
    host.writeInt(2);
    host << "Cont";
    host.writeInt64(48);
    host.writeInt64(3);
    host << "Comp";
    host.writeInt64(48 + 3);
    host.writeInt64(n);
    EXPECT_EQ(Vst3PresetFile::read(host.getMemoryBlock(), read), juce::String());
    EXPECT_EQ(read, state);
}

TEST(Vst3PresetFile, RefusesDamagedAndForeignFiles)
{
    const auto state = stateContainer("<ZUK/>");
    const auto good = Vst3PresetFile::write(state);
    // Works on a copy, so that each case damages one field and good stays intact. The bytes are
    // overwritten in place and the file keeps its size.
    const auto patched = [&good](size_t offset, const std::string& with)
    {
        auto m = good;
        m.copyFrom(with.data(), static_cast<int>(offset), with.size());
        return m;
    };
    const auto int64Text = [](juce::int64 v)
    {
        // Lowest byte first, as the file stores it: 12 becomes 0c and seven zeros, -1 becomes
        // eight ff bytes.
        std::string s(8, '\0');
        for (int i = 0; i < 8; ++i)
            s[static_cast<size_t>(i)] = static_cast<char>((static_cast<juce::uint64>(v) >> (8 * i)) & 0xff);
        return s;
    };
    const size_t list = 48 + state.getSize();

    // Bad offsets come in three kinds: at the end of the file, negative, and inside the 48-byte
    // header (12 for the list, 4 for the state). The count 0x7fffffff would need about 43 GB of
    // entries, so it has to be checked against the file's size.
    const std::pair<juce::MemoryBlock, const char*> cases[] = {
        { juce::MemoryBlock(), "not a VST3 preset" },
        { bytes("RIFF....WAVEfmt "), "not a VST3 preset" },
        { bytes("VST3"), "truncated" },
        { patched(8, "0123456789ABCDEF0123456789ABCDEF"), "another plug-in (class 0123456789ABCDEF0123456789ABCDEF)" },
        { patched(8, std::string("\xff\xfe<ZUK>") + std::string(25, '\0')), "another plug-in" },
        { patched(4, std::string("\0\0\0\0", 4)), "unknown version" },
        { patched(40, int64Text(static_cast<juce::int64>(good.getSize()))), "truncated" },
        { patched(40, int64Text(-1)), "truncated" },
        { patched(40, int64Text(12)), "truncated" },
        { patched(list, "Lost"), "damaged" },
        { patched(list + 4, std::string("\xff\xff\xff\x7f", 4)), "truncated" },
        { patched(list + 8, "Info"), "no component state" },
        { patched(list + 20, int64Text(static_cast<juce::int64>(state.getSize()) + 1)), "truncated" },
        { patched(list + 12, int64Text(4)), "truncated" },
        { patched(list + 20, int64Text(0)), "no plug-in state" },
    };
    for (const auto& [file, message] : cases)
    {
        // Filled beforehand, so that the emptiness check below shows that a failed read clears the
        // caller's block.
        juce::MemoryBlock read = bytes("left over");
        const auto error = Vst3PresetFile::read(file, read);
        EXPECT_TRUE(error.contains(message)) << "\"" << error << "\" for \"" << message << "\"";
        EXPECT_TRUE(read.isEmpty()) << message;
    }

    // A private record that claims more bytes than the chunk holds.
    auto damaged = withJucePrivateRecord(state, "x");
    // The length field is the eight bytes just before the 15-byte tag.
    const auto sizeAt = damaged.getSize() - 15 - 8;
    damaged.copyFrom(int64Text(1000).data(), static_cast<int>(sizeAt), 8);
    juce::MemoryBlock read;
    EXPECT_TRUE(Vst3PresetFile::read(Vst3PresetFile::write(damaged), read).contains("damaged"));

    // Every cut of a good file is refused, never read past its end.
    for (size_t length = 0; length < good.getSize(); ++length)
    {
        const juce::MemoryBlock cut(good.getData(), length);
        EXPECT_TRUE(Vst3PresetFile::read(cut, read).isNotEmpty()) << length;
        EXPECT_TRUE(read.isEmpty()) << length;
    }
}
