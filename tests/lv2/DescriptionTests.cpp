// What a host reads about the plug-in from the bundle's Turtle files, beyond their validity.

#include "FactoryPresets.h"
#include "Lv2TestHost.h"

#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace
{
using corvane::test::Lv2TestHost;

// Checks the plug-in's description as lilv reads it from the bundle, with no audio run. The
// fixture's helpers turn symbols and URIs into lilv nodes, ask the plug-in about a port and free
// the nodes again. The tests use them to compare the class, ports, ranges, units, labels, groups
// and presets with the values expected here. What lilv hands over as new nodes or collections is
// freed by the code that asked, while ports, and the items inside a collection, are only borrowed.
class Lv2Description : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (host.plugin(), nullptr) << "no plug-in in " << CORVANE_LV2_BUNDLE; }

    // Looks a port up by its symbol and gives null when there is none, so callers assert on the
    // result before they query it. The node serves only the lookup; the port belongs to the
    // plug-in and stays valid after the node is freed.
    const LilvPort* port (const char* symbol)
    {
        auto* node = lilv_new_string (host.world(), symbol);
        const auto* found = lilv_plugin_get_port_by_symbol (host.plugin(), node);
        lilv_node_free (node);
        return found;
    }

    // Tests one class at a time. A port carries several, such as input and control, so callers
    // combine two calls.
    bool portIs (const LilvPort* p, const char* classUri)
    {
        auto* node = lilv_new_uri (host.world(), classUri);
        const auto is = lilv_port_is_a (host.plugin(), p, node);
        lilv_node_free (node);
        return is;
    }

    bool portHas (const LilvPort* p, const char* propertyUri)
    {
        auto* node = lilv_new_uri (host.world(), propertyUri);
        const auto has = lilv_port_has_property (host.plugin(), p, node);
        lilv_node_free (node);
        return has;
    }

    // Gives the first object of the predicate as text, whether it is a URI or a literal, and an
    // empty text when the port has no such statement. The text is copied into the string before
    // the nodes that own it are freed.
    std::string objectOfPort (const LilvPort* p, const char* predicateUri)
    {
        auto* predicate = lilv_new_uri (host.world(), predicateUri);
        auto* values = lilv_port_get_value (host.plugin(), p, predicate);
        std::string text = lilv_nodes_size (values) > 0 ? lilv_node_as_string (lilv_nodes_get_first (values)) : "";
        lilv_nodes_free (values);
        lilv_node_free (predicate);
        return text;
    }

    Lv2TestHost host { CORVANE_LV2_BUNDLE };
};

TEST_F (Lv2Description, FilesThePlugInAsAPitchShifter)
{
    // The class and its URI are borrowed from lilv, so nothing is freed here.
    const auto* pluginClass = lilv_plugin_class_get_uri (lilv_plugin_get_class (host.plugin()));
    EXPECT_STREQ (lilv_node_as_uri (pluginClass), LV2_CORE__PitchPlugin);
}

TEST_F (Lv2Description, GivesEachParameterAnInputControlPortWithItsRangeDefaultAndUnit)
{
    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* unit;
        bool integer;
    };

    // Detune is the one stepped parameter: its flag expects both the integer and the enumeration
    // property, and for the other three their absence.
    for (const auto& expected : { Expected { "detune", "Detune",  1.0f,   5.0f,   1.0f, "",            true },
                                  Expected { "warmth", "Warmth",  0.0f,   100.0f, 0.0f, LV2_UNITS__pc, false },
                                  Expected { "mix",    "Dry Wet", 0.0f,   100.0f, 100.0f, LV2_UNITS__pc, false },
                                  Expected { "output", "Output",  -24.0f, 12.0f,  0.0f, LV2_UNITS__db, false } })
    {
        // Names the port in each failure below, as the checks in this loop don't print it
        // themselves.
        SCOPED_TRACE (expected.symbol);
        const auto* p = port (expected.symbol);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (portIs (p, LV2_CORE__InputPort) && portIs (p, LV2_CORE__ControlPort));

        auto* name = lilv_port_get_name (host.plugin(), p);
        EXPECT_STREQ (lilv_node_as_string (name), expected.name);
        lilv_node_free (name);

        // Start as null so that a bound the description leaves out is caught by the assertion
        // before it is read as a number. The three nodes are new ones and are freed after the
        // comparison.
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (host.plugin(), p, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_EQ (lilv_node_as_float (minimum), expected.minimum);
        EXPECT_EQ (lilv_node_as_float (maximum), expected.maximum);
        EXPECT_EQ (lilv_node_as_float (defaultValue), expected.defaultValue);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);

        EXPECT_EQ (objectOfPort (p, LV2_UNITS__unit), expected.unit);
        EXPECT_EQ (portHas (p, LV2_CORE__integer), expected.integer);
        EXPECT_EQ (portHas (p, LV2_CORE__enumeration), expected.integer);
    }
}

TEST_F (Lv2Description, LabelsTheDetuneStepsByTheirCents)
{
    // Copies of value and label, since the points go away with their collection.
    std::vector<std::pair<float, std::string>> points;
    auto* scalePoints = lilv_port_get_scale_points (host.plugin(), port ("detune"));

    LILV_FOREACH (scale_points, i, scalePoints)
    {
        const auto* point = lilv_scale_points_get (scalePoints, i);
        points.emplace_back (lilv_node_as_float (lilv_scale_point_get_value (point)),
                             lilv_node_as_string (lilv_scale_point_get_label (point)));
    }

    lilv_scale_points_free (scalePoints);
    // The order of scale points in the description carries no meaning, so they are sorted. Pairs
    // compare by value first, which puts the steps in the order 1 to 5.
    std::sort (points.begin(), points.end());

    const std::vector<std::pair<float, std::string>> expected { { 1.0f, "0 cents" },   { 2.0f, "1.8 cents" },
                                                                { 3.0f, "4.5 cents" }, { 4.0f, "9.5 cents" },
                                                                { 5.0f, "19 cents" } };
    EXPECT_EQ (points, expected);
}

// The port count at the end closes the list: four audio ports, the four parameters, the enabled
// switch and the latency make 10. A port added to the plug-in has to be counted there too.
TEST_F (Lv2Description, HasStereoAudioABypassSwitchAndALatencyPort)
{
    for (const auto& [symbol, direction] : { std::pair { "audio_in_1", LV2_CORE__InputPort }, std::pair { "audio_in_2", LV2_CORE__InputPort },
                                             std::pair { "audio_out_1", LV2_CORE__OutputPort }, std::pair { "audio_out_2", LV2_CORE__OutputPort } })
    {
        const auto* p = port (symbol);
        ASSERT_NE (p, nullptr) << symbol;
        EXPECT_TRUE (portIs (p, LV2_CORE__AudioPort) && portIs (p, direction)) << symbol;
    }

    const auto* enabled = port ("enabled");
    ASSERT_NE (enabled, nullptr);
    // The designation, not the symbol, is what tells a host that this port is the bypass switch.
    // The same holds for the latency port below.
    EXPECT_EQ (objectOfPort (enabled, LV2_CORE__designation), LV2_CORE__enabled);
    EXPECT_TRUE (portHas (enabled, LV2_CORE__toggled));

    const auto* latency = port ("latency");
    ASSERT_NE (latency, nullptr);
    EXPECT_TRUE (portIs (latency, LV2_CORE__OutputPort) && portIs (latency, LV2_CORE__ControlPort));
    EXPECT_TRUE (portHas (latency, LV2_CORE__reportsLatency));
    EXPECT_EQ (objectOfPort (latency, LV2_CORE__designation), LV2_CORE__latency);

    // Nothing else: no atom ports, no ports a host would not know what to do with.
    EXPECT_EQ (lilv_plugin_get_num_ports (host.plugin()), 10u);
}

TEST_F (Lv2Description, GroupsTheAudioPortsUnderSymbolsOfTheirOwn)
{
    auto* groupPredicate = lilv_new_uri (host.world(), LV2_PORT_GROUPS__group);
    auto* symbolPredicate = lilv_new_uri (host.world(), LV2_CORE__symbol);
    // Sets, so the ports that share a group add its symbol once.
    std::set<std::string> portSymbols, groupSymbols;

    // Goes through all ports, not just the audio ones, so a group on a control port would count as
    // well. A port without a group adds only its own symbol.
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (host.plugin()); ++index)
    {
        const auto* p = lilv_plugin_get_port_by_index (host.plugin(), index);
        portSymbols.insert (lilv_node_as_string (lilv_port_get_symbol (host.plugin(), p)));
        auto* groups = lilv_port_get_value (host.plugin(), p, groupPredicate);

        LILV_FOREACH (nodes, i, groups)
        {
            // The group is a node of its own in the bundle's data, so its symbol is asked of the
            // world with the group as the subject. The result is a new node to free, unlike the
            // group, which belongs to the collection.
            auto* symbol = lilv_world_get (host.world(), lilv_nodes_get (groups, i), symbolPredicate, nullptr);
            ASSERT_NE (symbol, nullptr);
            groupSymbols.insert (lilv_node_as_string (symbol));
            lilv_node_free (symbol);
        }

        lilv_nodes_free (groups);
    }

    lilv_node_free (symbolPredicate);
    lilv_node_free (groupPredicate);

    // Four audio ports give two symbols when each pair shares a group.
    EXPECT_EQ (groupSymbols.size(), 2u);

    for (const auto& symbol : groupSymbols)
        EXPECT_EQ (portSymbols.count (symbol), 0u) << symbol;
}

TEST_F (Lv2Description, ListsTheSixFactoryPresetsAndNoOther)
{
    // Multisets ignore the order in which presets are found but keep duplicates: a preset listed
    // twice would give one label too many and fail.
    std::multiset<std::string> labels, expected;

    for (const auto& [label, uri] : host.presets())
        labels.insert (label);

    // The expected labels come from the factory preset table itself, so a preset added or renamed
    // there has to appear in the bundle under the same label.
    for (const auto& preset : corvane::presets::factoryPresets)
        expected.insert (preset.label);

    EXPECT_EQ (labels, expected);
}
} // namespace
