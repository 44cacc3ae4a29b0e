// The plug-in's state through lilv as hosts save and restore sessions and load presets: the
// saved-state block restores exactly, the ports agree with it where the host writes them, and
// ports that the host does not write do not undo it.

#include "FactoryPresets.h"
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

namespace
{
using corvane::test::Lv2TestHost;
using corvane::test::PortValues;
using corvane::test::StatePtr;

class Lv2State : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (host.instance(), nullptr) << "the plug-in in " << CORVANE_LV2_BUNDLE << " did not instantiate"; }

    PortValues savedValues (Lv2TestHost& from)
    {
        const StatePtr state { from.saveState() };
        return from.valuesInState (*state);
    }

    /** A state as another host reads it from the session file that this host wrote. */
    static StatePtr throughFile (Lv2TestHost& from, const LilvState& state, Lv2TestHost& to)
    {
        auto* text = lilv_state_to_string (from.world(), from.urids().mapFeatureData(), from.urids().unmapFeatureData(),
                                           &state, "urn:corvane:session", nullptr);
        StatePtr read { lilv_state_new_from_string (to.world(), to.urids().mapFeatureData(), text) };
        lilv_free (text);
        return read;
    }

    void setPorts (Lv2TestHost& target, const PortValues& values)
    {
        for (const auto& [symbol, value] : values)
            target.setPort (symbol, value);
    }

    Lv2TestHost host { CORVANE_LV2_BUNDLE };
};

const PortValues session { { "detune", 4.0f }, { "warmth", 37.5f }, { "mix", 62.3f }, { "output", -7.5f } };
const PortValues other { { "detune", 2.0f }, { "warmth", 80.0f }, { "mix", 10.0f }, { "output", 6.0f } };

TEST_F (Lv2State, ASavedSessionRestoresWithPortsThatAgree)
{
    setPorts (host, session);
    host.run();
    const StatePtr saved { host.saveState() };

    // In the same instance after other values, and in a new one, restored before its first run.
    setPorts (host, other);
    host.run();
    Lv2TestHost fresh { CORVANE_LV2_BUNDLE };

    for (auto* target : { &host, &fresh })
    {
        const auto reloaded = throughFile (host, *saved, *target);
        ASSERT_NE (reloaded, nullptr);
        target->restoreState (*reloaded);
        target->run();
        EXPECT_EQ (target->parameterPorts(), session);
        EXPECT_EQ (savedValues (*target), savedValues (host));
        EXPECT_NEAR (savedValues (*target)["mix"], 62.3f, 1.0e-5f);
    }
}

TEST_F (Lv2State, PortsTheHostDoesNotWriteDoNotUndoARestoredState)
{
    setPorts (host, session);
    host.run();
    const StatePtr saved { host.saveState() };

    // Restored before the first run, with ports at other values that the host never changes.
    Lv2TestHost target { CORVANE_LV2_BUNDLE };
    setPorts (target, other);
    target.restoreState (*throughFile (host, *saved, target), false);

    for (int block = 0; block < 3; ++block)
        target.run();

    EXPECT_EQ (savedValues (target), savedValues (host));

    // The host moving one port afterwards sets that parameter alone.
    target.setPort ("warmth", 12.5f);
    target.run();
    auto expected = savedValues (host);
    expected["warmth"] = 12.5f;
    EXPECT_EQ (savedValues (target), expected);
}

TEST_F (Lv2State, AStateSavedByVersion110RestoresInEveryOrder)
{
    // Saved through lilv from the 1.1.0 bundle, whose parameters were no ports: the state holds
    // the block and the values of the ports it had (enabled, freeWheeling). Hosts restore it
    // after blocks have run, before the first block, or before they connect the ports (jalv 1.6).
    enum class Order { afterARun, beforeTheFirstRun, beforeConnecting };

    for (const auto order : { Order::afterARun, Order::beforeTheFirstRun, Order::beforeConnecting })
    {
        SCOPED_TRACE ((int) order);
        Lv2TestHost target { CORVANE_LV2_BUNDLE, corvane::test::HostFeatures::realtime,
                             order == Order::beforeConnecting ? corvane::test::PortConnection::later
                                                              : corvane::test::PortConnection::atOnce };
        ASSERT_NE (target.instance(), nullptr);
        const StatePtr saved { lilv_state_new_from_file (target.world(), target.urids().mapFeatureData(), nullptr,
                                                         CORVANE_LV2_STATES "/corvane-1.1.0/state.ttl") };
        ASSERT_NE (saved, nullptr);

        if (order == Order::afterARun)
        {
            target.setPort ("detune", 2.0f);
            target.run();
        }

        target.restoreState (*saved);

        if (order == Order::beforeConnecting)
            target.connectPorts();

        target.run();
        target.run();

        const auto restored = savedValues (target);
        EXPECT_EQ (restored.at ("detune"), 4.0f);
        EXPECT_EQ (restored.at ("warmth"), 37.5f);
        EXPECT_NEAR (restored.at ("mix"), 62.3f, 1.0e-5f);
        EXPECT_EQ (restored.at ("output"), -7.5f);
        EXPECT_EQ (target.port ("enabled"), 1.0f);

        // A move of a port by the host afterwards still counts.
        target.setPort ("warmth", 12.5f);
        target.run();
        EXPECT_EQ (savedValues (target).at ("warmth"), 12.5f);
        EXPECT_EQ (savedValues (target).at ("detune"), 4.0f);
    }
}

TEST_F (Lv2State, EachFactoryPresetSetsThePortsAndTheState)
{
    std::map<std::string, std::string> uris;

    for (const auto& [label, uri] : host.presets())
        uris[label] = uri;

    for (const auto& preset : corvane::presets::factoryPresets)
    {
        SCOPED_TRACE (preset.label);
        ASSERT_EQ (uris.count (preset.label), 1u);
        const StatePtr state { host.loadPreset (uris[preset.label]) };
        ASSERT_NE (state, nullptr);

        host.restoreState (*state);
        host.run();

        PortValues expected;

        for (const auto& value : preset.values())
            expected[value.parameterId] = (float) value.value;

        EXPECT_EQ (host.parameterPorts(), expected);
        EXPECT_EQ (savedValues (host), expected);
    }
}

TEST_F (Lv2State, AStateTextThatIsNoBlockChangesNothing)
{
    setPorts (host, session);
    host.run();
    const auto before = savedValues (host);

    const std::string key = std::string (CORVANE_LV2_URI) + ":StateString";

    for (const std::string text : { "", "VMjLgjM", "-5.VMjLgjM", "99999999999.VMjLgjM", "2000000000.VMjL",
                                    "12.VMjL gjM....", "226.VMjLgjM....O+fWarAhckI2bo8la8HRLt" })
    {
        SCOPED_TRACE (text);
        const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                            "<urn:corvane:hostile> a pset:Preset ; lv2:appliesTo <" CORVANE_LV2_URI "> ;\n"
                            "\tstate:state [ <" + key + "> \"" + text + "\" ] .\n";
        const StatePtr state { lilv_state_new_from_string (host.world(), host.urids().mapFeatureData(), turtle.c_str()) };
        ASSERT_NE (state, nullptr);

        host.restoreState (*state);
        host.run();
        EXPECT_EQ (savedValues (host), before);
        EXPECT_EQ (host.parameterPorts(), session);
    }
}
} // namespace
