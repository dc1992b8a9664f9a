// The built bundle as lilv reads it: the plug-in comes from the build (not
// an installed copy), asks for the features this host gives, and names its
// parameters as the golden listing does.

#include "Lv2TestSupport.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

using namespace lv2test;

namespace
{
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(LilvBundle, PlugInComesFromTheBuild)
{
    ASSERT_NE(world().plugin(), nullptr) << bundleDir;
    EXPECT_EQ(std::filesystem::weakly_canonical(world().pluginBundleDir()),
              std::filesystem::weakly_canonical(bundleDir));
}

TEST(LilvBundle, RequiresOnlyWhatTheHostGives)
{
    ASSERT_NE(world().plugin(), nullptr);
    EXPECT_EQ(sorted(world().requiredFeatures()),
              sorted({ LV2_BUF_SIZE__boundedBlockLength, LV2_OPTIONS__options, LV2_URID__map }));
    lv2host::Instance p(world(), 48000.0, 512);
    EXPECT_EQ(p.error(), "");
    for (const auto& required : world().requiredFeatures())
        EXPECT_NE(std::find(p.features().begin(), p.features().end(), required), p.features().end()) << required;
}

TEST(LilvBundle, ParametersAreNamedByTheirIds)
{
    ASSERT_NE(world().plugin(), nullptr);
    std::vector<std::string> expected;
    for (const auto& id : goldenIds())
        expected.push_back(pluginUri + ":" + id);
    ASSERT_EQ(expected.size(), 45u);
    EXPECT_EQ(sorted(world().parameterUris()), sorted(expected));
}

// Hosts label a parameter's number with its unit: the decibel and hertz
// parameters carry one, the others (fractions, Q, choices) none.
TEST(LilvBundle, DecibelAndHertzParametersCarryTheirUnit)
{
    ASSERT_NE(world().plugin(), nullptr);
    const std::map<std::string, std::string> units {
        { "eq1g", "db" }, { "eq2g", "db" }, { "eq3g", "db" }, { "output", "db" }, { "trim", "db" },
        { "ceiling", "db" }, { "eqHp", "hz" }, { "eqLp", "hz" }, { "eq1f", "hz" }, { "eq2f", "hz" }, { "eq3f", "hz" },
    };
    auto* lilv = world().lilv();
    LilvNode* unitProperty = lilv_new_uri(lilv, "http://lv2plug.in/ns/extensions/units#unit");
    for (const auto& id : goldenIds())
    {
        LilvNode* subject = lilv_new_uri(lilv, (pluginUri + ":" + id).c_str());
        LilvNode* unit = lilv_world_get(lilv, subject, unitProperty, nullptr);
        const auto expected = units.find(id);
        if (expected == units.end())
            EXPECT_EQ(unit, nullptr) << id;
        else if (unit == nullptr)
            ADD_FAILURE() << id << " has no unit";
        else
            EXPECT_EQ(std::string(lilv_node_as_uri(unit)),
                      "http://lv2plug.in/ns/extensions/units#" + expected->second)
                << id;
        lilv_node_free(unit);
        lilv_node_free(subject);
    }
    lilv_node_free(unitProperty);
}
