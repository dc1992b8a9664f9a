// The choices and switches as an LV2 host offers them: each scale point of
// the plug-in's data names the plain value a host sends for its label (a
// choice's index, 0 or 1 for a switch), and sending it by patch:Set selects
// that label, in the saved state and in the sound, as the render tool's
// "id=label" does.

#include "Lv2TestSupport.h"
#include "StateText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

using namespace lv2test;

namespace
{
struct Labelled
{
    const char* id;
    std::vector<std::string> labels; // label i has the plain value i
};

// Names the case in gtest's listing (and so in ctest's test names).
void PrintTo(const Labelled& l, std::ostream* os) { *os << l.id; }

const Labelled labelled[] = {
    { "mode", { "Kick", "Snare", "Drums" } },
    { "clipType", { "Soft", "Hard", "Round" } },
    { "eqHpSlope", { "12 dB", "24 dB", "48 dB" } },
    { "eqLpSlope", { "12 dB", "24 dB", "48 dB" } },
    { "eqHpOn", { "Off", "On" } },
    { "eq1on", { "Off", "On" } },
    { "eq2on", { "Off", "On" } },
    { "eq3on", { "Off", "On" } },
    { "eqLpOn", { "Off", "On" } },
    { "specMatch", { "Off", "On" } },
    { "compare", { "Off", "On" } },
    { "delta", { "Off", "On" } },
};

// Settings under which every choice and switch above but specMatch (which
// nothing reads) changes the sound: clipping, both EQ filters and all three
// bells engaged.
const std::vector<Setting> audible = {
    { "clip", "0.8", 0.8f }, { "eqHp", "200", 200.0f }, { "eqLp", "3000", 3000.0f },
    { "eq1g", "9", 9.0f },   { "eq2g", "-9", -9.0f },   { "eq3g", "9", 9.0f },
};

std::string uriOf(const std::string& id) { return pluginUri + ":" + id; }

class LilvChoiceScalePoint : public ::testing::TestWithParam<Labelled>
{
};
} // namespace

// The table above is every choice and switch there is, and they are the
// parameters the plug-in's data gives scale points.
TEST(LilvScalePoints, EveryChoiceAndSwitchHasThem)
{
    ASSERT_NE(world().plugin(), nullptr);
    std::set<std::string> table, golden, withPoints;
    for (const auto& l : labelled)
        table.insert(l.id);
    for (const auto& id : goldenIds({ "choice", "bool" }))
        golden.insert(id);
    for (const auto& uri : world().parameterUris())
        if (!world().scalePoints(uri).empty())
            withPoints.insert(uri.substr(pluginUri.size() + 1));
    EXPECT_EQ(table, golden);
    EXPECT_EQ(withPoints, golden);
}

TEST_P(LilvChoiceScalePoint, NamesThePlainValue)
{
    const auto& expected = GetParam();
    auto points = world().scalePoints(uriOf(expected.id));
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    ASSERT_EQ(points.size(), expected.labels.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_EQ(points[i].label, expected.labels[i]);
        EXPECT_EQ(points[i].value, static_cast<float>(i)) << points[i].label;
    }
}

// Every point read from the plug-in's data, sent as a host's menu would
// send it, is its label: in the state the plug-in saves and in the sound,
// the render tool's at the same block size.
TEST_P(LilvChoiceScalePoint, SelectsItsLabel)
{
    const auto& expected = GetParam();
    const auto points = world().scalePoints(uriOf(expected.id));
    ASSERT_EQ(points.size(), expected.labels.size());
    const auto input = drums(48000.0, 0.6);
    ScratchFolder scratch;

    std::vector<testsig::Stereo> renders;
    for (const auto& point : points)
    {
        SCOPED_TRACE(point.label);
        const auto at = std::find(expected.labels.begin(), expected.labels.end(), point.label);
        ASSERT_NE(at, expected.labels.end());
        const auto index = static_cast<float>(at - expected.labels.begin());

        auto settings = audible;
        settings.push_back({ expected.id, point.label, point.value });
        lv2host::Instance p(world(), 48000.0, 512);
        ASSERT_EQ(p.error(), "");
        const auto viaLv2 = renderThrough(p, input, 512, settings);

        const auto stored = statetext::decode(p.storeStateString());
        ASSERT_TRUE(stored.has_value());
        const auto xml = statetext::xmlOf(*stored);
        ASSERT_TRUE(xml.has_value());
        const auto value = statetext::paramValue(*xml, expected.id);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(std::stof(*value), index) << "stored " << *value;

        std::string error;
        const auto tool = renderWithTool(scratch, input, 48000.0, toolArguments(settings), error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(bitDifference(viaLv2, tool), "");
        renders.push_back(viaLv2);
    }

    // The comparison means something: each label sounds different.
    if (std::string(expected.id) == "specMatch")
        return;
    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b)
            EXPECT_NE(bitDifference(renders[a], renders[b]), "") << points[a].label << " and " << points[b].label;
}

INSTANTIATE_TEST_SUITE_P(ChoicesAndSwitches, LilvChoiceScalePoint, ::testing::ValuesIn(labelled),
                         [](const ::testing::TestParamInfo<Labelled>& p) { return std::string(p.param.id); });
