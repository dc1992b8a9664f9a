// Valid states through the built module as a host saves and restores them:
// what getState gives, setState into a fresh instance restores exactly,
// whichever way the stream hands it over; and the wrapper's own bypass
// flag travels in its private section.

#include "ChildProcess.h"
#include "RawHostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace vst3raw;

struct RoundTripCase
{
    const char* name;
    const char* golden;
    StreamShape shape;
};

const RoundTripCase roundTripCases[] = {
    { "EditedSized", "state-edited.bin", { true, 0 } },
    { "EditedUnsized", "state-edited.bin", { false, 0 } },
    { "EditedSizedInSevenBytePieces", "state-edited.bin", { true, 7 } },
    { "EditedUnsizedInSevenBytePieces", "state-edited.bin", { false, 7 } },
    { "AnalysedSized", "state-analysed.bin", { true, 0 } },
    { "AnalysedUnsizedInSevenBytePieces", "state-analysed.bin", { false, 7 } },
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class StateRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(StateRoundTrip, RestoresExactly)
{
    const auto& c = GetParam();
    const Bytes processorState = golden(c.golden);

    const auto outcome = runInChild(
        [&](Channel& out)
        {
            Module module(modulePath);
            Instance original(module);
            original.setState(withPrivateSection(processorState, bypassTree(false)));
            const auto saved = original.getState();
            Instance restored(module);
            restored.setState(saved, c.shape);
            out.send(saved);
            out.send(restored.getState());
            out.send(Instance(module).getState());
        });

    ASSERT_TRUE(outcome.returned()) << outcome.ending;
    ASSERT_EQ(outcome.records.size(), 3u);
    const auto& saved = outcome.records[0];
    EXPECT_EQ(difference(saved, outcome.records[1]), "") << "getState of the restored instance";
    EXPECT_NE(saved, outcome.records[2]) << "the saved state is a fresh instance's: the test shows nothing";

    // The wrapper passes the processor's bytes through unchanged both ways
    // and adds the private section in the form the hostile cases forge.
    const auto split = splitPrivateSection(saved);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(difference(processorState, split->processor), "");
    EXPECT_EQ(split->privateBytes, bypassTree(false));
}

INSTANTIATE_TEST_SUITE_P(Wrapper, StateRoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bypass parameter is the wrapper's, not the processor's: it lives only
// in the private section. Set through the edit controller as a host's
// bypass button sets it, saved, and restored into an instance set the other
// way, it comes back, and the controller reports it after the host passes
// the component state on.
class WrapperBypass : public ::testing::TestWithParam<bool>
{
};

TEST_P(WrapperBypass, TravelsInThePrivateSection)
{
    const bool bypassed = GetParam();
    const auto outcome = runInChild(
        [&](Channel& out)
        {
            Module module(modulePath);
            Instance original(module, { 48000.0, 512, true });
            const auto id = original.bypassParameter();
            if (!id.has_value())
                throw std::runtime_error("no single parameter flagged kIsBypass");
            original.setState(golden("state-edited.bin"));
            original.controller()->setParamNormalized(*id, bypassed ? 1.0 : 0.0);
            const auto saved = original.getState();

            Instance restored(module, { 48000.0, 512, true });
            restored.controller()->setParamNormalized(*id, bypassed ? 0.0 : 1.0);
            const auto other = restored.getState();
            restored.setState(saved);
            MemoryStream forController(saved);
            restored.controller()->setComponentState(&forController);
            const double reported = restored.controller()->getParamNormalized(*id);

            out.send(saved);
            out.send(other);
            out.send(restored.getState());
            out.send(Bytes { static_cast<uint8_t>(reported == 1.0 ? 1 : reported == 0.0 ? 0 : 2) });
        });

    ASSERT_TRUE(outcome.returned()) << outcome.ending;
    ASSERT_EQ(outcome.records.size(), 4u);
    const auto saved = splitPrivateSection(outcome.records[0]);
    const auto other = splitPrivateSection(outcome.records[1]);
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(saved->privateBytes, bypassTree(bypassed));
    EXPECT_EQ(other->privateBytes, bypassTree(!bypassed)) << "the instance restored into started the other way";
    EXPECT_EQ(difference(golden("state-edited.bin"), saved->processor), "") << "the flag is not the processor's";
    EXPECT_EQ(difference(outcome.records[0], outcome.records[2]), "") << "getState after restoring";
    EXPECT_EQ(outcome.records[3], Bytes { static_cast<uint8_t>(bypassed ? 1 : 0) }) << "the controller's value";
}

INSTANTIATE_TEST_SUITE_P(Wrapper, WrapperBypass, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });
} // namespace
