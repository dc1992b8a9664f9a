// States no well-behaved host sends, handed to the plug-in through its
// state interface: each is refused (or read as no state) and changes
// nothing, neither the state saved afterwards nor the next block. A broken
// wrapper can end the host here (an exception through the C callback), so
// every case runs in a child process of its own: a crash fails the case
// instead of ending the test run.

#include "Lv2TestSupport.h"
#include "StateText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace lv2test;

namespace
{
enum class Payload
{
    minusOne,     // "-1."
    hugeCount,    // "2000000000.A"
    empty,        // ""
    notEncoded,   // "abc"
    shortText,    // a valid count, one character short
    longText,     // a valid count, one character too many
    foreignBytes, // valid encoding of 23 bytes that are not a state
    overLimit,    // a well-formed state over 64 KiB
    wrongType,    // a good state as atom:Int instead of atom:String
};

struct Case
{
    const char* name;
    Payload payload;
};

const Case cases[] = {
    { "minus one", Payload::minusOne },
    { "huge count", Payload::hugeCount },
    { "empty", Payload::empty },
    { "not encoded", Payload::notEncoded },
    { "one character short", Payload::shortText },
    { "one character too many", Payload::longText },
    { "foreign bytes", Payload::foreignBytes },
    { "over 64 KiB", Payload::overLimit },
    { "atom:Int", Payload::wrongType },
};

const std::vector<Setting> sessionSettings = { { "mode", "Kick", 0.0f },
                                               { "k1", "0.4", 0.4f },
                                               { "output", "-3", -3.0f } };

// Runs a block of `input` from `start` through the instance.
testsig::Stereo playBlock(lv2host::Instance& p, const testsig::Stereo& input, size_t start, uint32_t frames)
{
    testsig::Stereo out(frames);
    p.run(input.l.data() + start, input.r.data() + start, out.l.data(), out.r.data(), frames);
    return out;
}

// A state that would change the session, were it read: other settings.
std::string otherState()
{
    lv2host::Instance p(world(), 48000.0, 512);
    renderThrough(p, drums(48000.0, 0.01), 512, { { "output", "-6", -6.0f }, { "clipType", "Round", 2.0f } });
    return p.storeStateString();
}

LV2_State_Status send(lv2host::Instance& p, Payload payload)
{
    const auto other = otherState();
    switch (payload)
    {
        case Payload::minusOne: return p.restoreStateString("-1.");
        case Payload::hugeCount: return p.restoreStateString("2000000000.A");
        case Payload::empty: return p.restoreStateString("");
        case Payload::notEncoded: return p.restoreStateString("abc");
        case Payload::shortText: return p.restoreStateString(other.substr(0, other.size() - 1));
        case Payload::longText: return p.restoreStateString(other + "A");
        case Payload::foreignBytes:
        {
            const std::string junk = "AAAAAAAAJUCEPrivateData";
            return p.restoreStateString(statetext::encode(std::vector<uint8_t>(junk.begin(), junk.end())));
        }
        case Payload::overLimit:
        {
            auto xml = statetext::xmlOf(statetext::decode(other).value_or(std::vector<uint8_t> {})).value_or("");
            const auto end = xml.rfind("</ZUK>");
            xml.insert(end == std::string::npos ? xml.size() : end, std::string(70000, ' '));
            return p.restoreStateString(statetext::encode(statetext::container(xml)));
        }
        case Payload::wrongType:
            return p.restoreStateValue(other.c_str(), other.size() + 1, world().urids().map(LV2_ATOM__Int));
    }
    return LV2_STATE_SUCCESS;
}

// What went wrong with one payload; empty when nothing changed.
std::string problemsWith(Payload payload)
{
    const auto input = drums(48000.0, 1024.0 / 48000.0);
    lv2host::Instance target(world(), 48000.0, 512), twin(world(), 48000.0, 512);
    if (!target.error().empty())
        return target.error();
    sendAll(target, sessionSettings);
    sendAll(twin, sessionSettings);
    playBlock(target, input, 0, 512);
    playBlock(twin, input, 0, 512);

    const auto before = target.storeStateString();
    const auto status = send(target, payload);
    std::string problems;
    if (target.storeStateString() != before)
        problems += "the saved state changed (restore returned " + std::to_string(status) + ")\n";
    const auto difference = bitDifference(playBlock(target, input, 512, 512), playBlock(twin, input, 512, 512));
    if (!difference.empty())
        problems += "the next block differs: " + difference + "\n";
    return problems;
}

// A stored state whose output level reads "nan": restored, the level takes
// its default and the rest of the state comes through.
std::string problemsWithNanValue()
{
    lv2host::Instance source(world(), 48000.0, 512);
    renderThrough(source, drums(48000.0, 0.01), 512, { { "k1", "0.4", 0.4f }, { "output", "-3", -3.0f } });
    const auto sourceXml =
        statetext::xmlOf(statetext::decode(source.storeStateString()).value_or(std::vector<uint8_t> {}));
    if (!sourceXml || !statetext::paramValue(*sourceXml, "output"))
        return "no stored state to start from";
    const auto nanXml = statetext::withParamValue(*sourceXml, "output", "nan");

    lv2host::Instance p(world(), 48000.0, 512);
    std::string problems;
    const auto status = p.restoreStateString(statetext::encode(statetext::container(nanXml)));
    if (status != LV2_STATE_SUCCESS)
        problems += "restore returned " + std::to_string(status) + "\n";
    const auto restored = statetext::xmlOf(statetext::decode(p.storeStateString()).value_or(std::vector<uint8_t> {}));
    if (!restored)
        return problems + "no state stored after the restore\n";
    auto lower = *restored;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos)
        problems += "a non-finite value was kept: " + *restored + "\n";
    const auto output = statetext::paramValue(*restored, "output");
    if (!output || std::strtof(output->c_str(), nullptr) != 0.0f)
        problems += "output is " + output.value_or("missing") + ", not its default 0\n";
    if (statetext::paramValue(*restored, "k1") != statetext::paramValue(*sourceXml, "k1"))
        problems += "k1 did not come through\n";
    if (!allFinite(renderThrough(p, drums(48000.0, 0.2), 512)))
        problems += "the output is not finite\n";
    return problems;
}

// The check runs in the test binary started again for this one statement
// (gtest's threadsafe death-test style: a fresh process, not a fork of one
// whose plug-in threads would be missing). The child prints what it found
// and exits with 0 only when nothing was wrong.
void expectCleanInChild(const std::function<std::string()>& check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto problems = check();
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace

TEST(LilvHostileState, RefusedAndChangesNothing)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectCleanInChild([&] { return problemsWith(c.payload); });
    }
}

TEST(LilvHostileState, NanValueTakesTheDefault) { expectCleanInChild(problemsWithNanValue); }

// The well-formed state the cases above spoil does change the session: what
// they leave unchanged is the plug-in refusing, not a state that happens to
// match.
TEST(LilvHostileState, TheGoodFormChangesTheSession)
{
    lv2host::Instance p(world(), 48000.0, 512);
    ASSERT_EQ(p.error(), "");
    sendAll(p, sessionSettings);
    playBlock(p, drums(48000.0, 512.0 / 48000.0), 0, 512);
    const auto before = p.storeStateString();
    const auto other = otherState();
    EXPECT_EQ(p.restoreStateString(other), LV2_STATE_SUCCESS);
    EXPECT_NE(p.storeStateString(), before);
    EXPECT_EQ(p.storeStateString(), other);
}
