// Hostile component states handed to the built module through IComponent::
// setState, as a host hands over a damaged or forged session. Each call
// returns, the host lives on, and the instance keeps its state and its
// sound: its getState bytes and its next block are those of a twin that was
// never handed the state (or, where the plug-in reads a part of the state,
// of a twin handed only that part). Each case runs in a child process, so a
// crash or a hang is this case's failure and the others still run.

#include "ChildProcess.h"
#include "RawHostTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using namespace vst3raw;

// Where every case starts: the analysed state (snare mode, a knob off its
// default, the summaries), and the bypass flag set or not. The cases that
// aim at the private section start bypassed: a wrapper that reset the flag
// on a section it did not understand would show.
Bytes startState(bool bypassed) { return withPrivateSection(golden("state-analysed.bin"), bypassTree(bypassed)); }

Bytes startStateWithSizeWord(uint64_t word)
{
    return withPrivateSection(golden("state-analysed.bin"), bypassTree(true), word);
}

// The analysed state with a private section holding `privateBytes` instead.
Bytes withPrivateBytes(const Bytes& privateBytes)
{
    return withPrivateSection(golden("state-analysed.bin"), privateBytes);
}

Bytes privateTree(std::initializer_list<Bytes> parts)
{
    Bytes out;
    append(out, privateMarker.c_str(), privateMarker.size() + 1);
    for (const auto& part : parts)
        append(out, part);
    return out;
}

std::string repeated(const std::string& piece, size_t totalBytes)
{
    std::string out;
    out.reserve(totalBytes + piece.size());
    while (out.size() < totalBytes)
        out += piece;
    return out;
}

Bytes emptyElements(size_t totalBytes)
{
    return xmlContainer(xmlDeclaration + "<ZUK>" + repeated("<a/>", totalBytes) + "</ZUK>");
}

Bytes distinctAttributes(int count)
{
    std::string text = xmlDeclaration + "<ZUK";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"0\"";
    return xmlContainer(text + "/>");
}

Bytes zukDocument(const std::string& body) { return xmlContainer(xmlDeclaration + "<ZUK>" + body + "</ZUK>"); }

struct HostileCase
{
    const char* name;
    std::function<Bytes()> state;
    StreamShape shape;
    bool bypassedBefore;
    // What the plug-in may read of the state, handed to the twin; none when
    // nothing of it may be read.
    std::function<Bytes()> readPart;
};

constexpr StreamShape sized { true, 0 }, unsized { false, 0 }, sevenBytePieces { true, 7 };
constexpr int32_t hugeCount = std::numeric_limits<int32_t>::max();

const HostileCase hostileCases[] = {
    // The marker after a size word that points far outside the state.
    { "MarkerAfterEightLetters", [] { return bytesOf("AAAAAAAA" + privateMarker); }, sized, true, nullptr },
    { "SizeWord100", [] { return startStateWithSizeWord(100); }, sized, true, nullptr },
    { "SizeWord2Pow63", [] { return startStateWithSizeWord(uint64_t(1) << 63); }, sized, true, nullptr },
    // Private bytes that make JUCE's ValueTree reader loop or allocate on
    // the counts it finds.
    { "PrivateTreeHugePropertyCount", [] { return withPrivateBytes(privateTree({ compressedInt(hugeCount) })); }, sized,
      true, nullptr },
    { "PrivateTreeHugeChildCount",
      [] {
          return withPrivateBytes(privateTree({ compressedInt(0), compressedInt(hugeCount) }));
      },
      sized, true, nullptr },
    // Far more than any state the plug-in writes, through both stream paths.
    { "EmptyElements70KB", [] { return emptyElements(70 * 1024); }, sized, false, nullptr },
    { "EmptyElements8MB", [] { return emptyElements(8 << 20); }, sized, false, nullptr },
    { "EmptyElements8MBUnsizedStream", [] { return emptyElements(8 << 20); }, unsized, false, nullptr },
    { "DistinctAttributes20000", [] { return distinctAttributes(20000); }, sized, false, nullptr },
    // Read, but only the part the plug-in knows: an unknown element is
    // dropped, a non-finite value gives the parameter its default.
    { "UnknownElementWithNan", [] { return zukDocument("<X id=\"output\" value=\"nan\"/>"); }, sized, false,
      [] { return zukDocument(""); } },
    { "ParameterNan", [] { return zukDocument("<PARAM id=\"output\" value=\"nan\"/>"); }, sized, false,
      [] { return zukDocument("<PARAM id=\"output\" value=\"0.0\"/>"); } },
    { "EmptyStream", [] { return Bytes {}; }, sized, false, nullptr },
    { "EmptyUnsizedStream", [] { return Bytes {}; }, unsized, false, nullptr },
    // Not hostile: a valid state that arrives seven bytes per read must
    // load as it does in one piece.
    { "ValidStateInSevenBytePieces", [] { return withPrivateSection(golden("state-edited.bin"), bypassTree(false)); },
      sevenBytePieces, true, [] { return withPrivateSection(golden("state-edited.bin"), bypassTree(false)); } },
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileState : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileState, KeepsStateAndSound)
{
    const auto& c = GetParam();
    const Bytes before = startState(c.bypassedBefore);
    const Bytes hostile = c.state();
    const Bytes readPart = c.readPart ? c.readPart() : Bytes {};

    const auto outcome = runInChild(
        [&](Channel& out)
        {
            Module module(modulePath);
            Instance twin(module), subject(module);
            for (auto* instance : { &twin, &subject })
            {
                instance->setState(before);
                instance->process(drums(1));
            }
            if (c.readPart)
                twin.setState(readPart);
            MemoryStream stream(hostile, c.shape);
            subject.setState(stream);
            Bytes taken;
            appendLittleEndian(taken, stream.bytesHandedOver(), 8);
            out.send(taken);
            out.send(twin.getState());
            out.send(subject.getState());
            // A few blocks: a changed setting may hold the output back for
            // the plug-in's latency.
            for (auto* instance : { &twin, &subject })
            {
                Bytes sound;
                for (uint32_t seed = 2; seed < 6; ++seed)
                    append(sound, blockBytes(instance->process(drums(seed))));
                out.send(sound);
            }
        });

    ASSERT_TRUE(outcome.returned()) << outcome.ending;
    ASSERT_EQ(outcome.records.size(), 5u);
    const auto& taken = outcome.records[0];
    const auto& twinState = outcome.records[1];
    const auto& subjectState = outcome.records[2];
    const auto& twinSound = outcome.records[3];
    const auto& subjectSound = outcome.records[4];
    EXPECT_EQ(difference(twinState, subjectState), "") << "getState after the hostile state";
    EXPECT_EQ(difference(twinSound, subjectSound), "") << "the blocks processed after it";

    // Of a state larger than any the plug-in takes (its own limit and the
    // wrapper's kilobyte for the private section), the wrapper reads that
    // much and the one read that goes past it, far less than twice as much.
    EXPECT_LE(littleEndian64(taken, 0), 2 * (uint64_t(ZUK_MAX_STATE_BYTES) + 1024)) << "bytes read of the state";

    // The comparison means something only if the twin holds what it was
    // given and the block carries sound.
    const auto split = splitPrivateSection(twinState);
    ASSERT_TRUE(split.has_value());
    if (!c.readPart)
    {
        EXPECT_EQ(split->privateBytes, bypassTree(c.bypassedBefore));
    }
    EXPECT_TRUE(anyNonZero(twinSound));
}

INSTANTIATE_TEST_SUITE_P(Wrapper, HostileState, ::testing::ValuesIn(hostileCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
