// What a host reads about the plug-in from the bundle's Turtle files, beyond their validity.

#include "Lv2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/units/units.h>

#include <gtest/gtest.h>

namespace
{
using corvane::test::Lv2TestHost;

class Lv2Description : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (host.plugin(), nullptr) << "no plug-in in " << CORVANE_LV2_BUNDLE; }

    Lv2TestHost host { CORVANE_LV2_BUNDLE };
};

TEST_F (Lv2Description, FilesThePlugInAsAPitchShifter)
{
    const auto* pluginClass = lilv_plugin_class_get_uri (lilv_plugin_get_class (host.plugin()));
    EXPECT_STREQ (lilv_node_as_uri (pluginClass), LV2_CORE__PitchPlugin);
}

TEST_F (Lv2Description, GivesEachParameterItsTypeAndUnit)
{
    struct Expected
    {
        const char* id;
        const char* range;
        const char* unit;
    };

    for (const auto& [id, range, unit] : { Expected { "detune", LV2_ATOM__Int,   "" },
                                           Expected { "warmth", LV2_ATOM__Float, LV2_UNITS__pc },
                                           Expected { "mix",    LV2_ATOM__Float, LV2_UNITS__pc },
                                           Expected { "output", LV2_ATOM__Float, LV2_UNITS__db } })
    {
        SCOPED_TRACE (id);
        const auto property = Lv2TestHost::parameterUri (id);
        EXPECT_EQ (host.objectOf (property, "http://www.w3.org/2000/01/rdf-schema#range"), range);
        EXPECT_EQ (host.objectOf (property, LV2_UNITS__unit), unit);
    }
}

TEST_F (Lv2Description, LabelsTheDetuneStepsByTheirCents)
{
    const std::vector<std::pair<float, std::string>> expected { { 1.0f, "0 cents" },   { 2.0f, "1.8 cents" },
                                                                { 3.0f, "4.5 cents" }, { 4.0f, "9.5 cents" },
                                                                { 5.0f, "19 cents" } };
    EXPECT_EQ (host.scalePointsOf (Lv2TestHost::parameterUri ("detune")), expected);
    EXPECT_TRUE (host.scalePointsOf (Lv2TestHost::parameterUri ("warmth")).empty());
}

TEST_F (Lv2Description, LabelsEveryPreset)
{
    const auto labels = host.presetLabels();
    ASSERT_FALSE (labels.empty());

    for (const auto& label : labels)
        EXPECT_FALSE (label.empty());
}
} // namespace
