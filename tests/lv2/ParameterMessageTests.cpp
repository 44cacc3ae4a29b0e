// The LV2 bundle as a host on lilv sees it: the values its controls show come only from the
// patch:Set messages that the plug-in sends on its notify port.

#include "Lv2TestHost.h"

#include <gtest/gtest.h>

namespace
{
using corvane::test::Lv2TestHost;
using corvane::test::ReportedValue;
using Values = std::map<std::string, double>;

const auto detune = Lv2TestHost::parameterUri ("detune");
const auto warmth = Lv2TestHost::parameterUri ("warmth");
const auto mix    = Lv2TestHost::parameterUri ("mix");
const auto output = Lv2TestHost::parameterUri ("output");

// Keyed by the URIs above, which must be defined first because objects in one file are initialised
// in order.
const Values defaults { { detune, 1.0 }, { warmth, 0.0 }, { mix, 100.0 }, { output, 0.0 } };

// Drops the integer flag, so that a report can be compared with a plain map of numbers.
Values valuesOf (const std::map<std::string, ReportedValue>& reported)
{
    Values values;

    for (const auto& [uri, report] : reported)
        values[uri] = report.value;

    return values;
}

class Lv2Host : public testing::Test
{
protected:
    // A failed assertion here keeps the test body from running without an instance. Each test gets
    // a fresh fixture, and so a plug-in that has not run yet.
    void SetUp() override
    {
        ASSERT_NE (host.plugin(), nullptr) << "no plug-in in " << CORVANE_LV2_BUNDLE;
        ASSERT_NE (host.instance(), nullptr) << "the plug-in did not instantiate";
    }

    // An empty property asks for every parameter. The answer is expected from the same block that
    // delivers the request.
    Values get (const std::string& property = {})
    {
        host.queueGet (property);
        return valuesOf (host.run());
    }

    Lv2TestHost host { CORVANE_LV2_BUNDLE };
};

TEST_F (Lv2Host, AnnouncesEveryValueWithTheFirstBlockOnly)
{
    EXPECT_EQ (valuesOf (host.run()), defaults);
    EXPECT_TRUE (host.run().empty());
}

TEST_F (Lv2Host, AnswersAGetOfEveryParameterOrOfTheOneNamed)
{
    // Uses up the first block's announcement, which would otherwise mix with the answers.
    host.run();
    EXPECT_EQ (get(), defaults);
    EXPECT_EQ (get (mix), (Values { { mix, 100.0 } }));
    EXPECT_EQ (get (output), (Values { { output, 0.0 } }));

    // A Get of something that is not a parameter, or about another subject, has no answer.
    EXPECT_TRUE (get (Lv2TestHost::parameterUri ("tempo")).empty());
    host.queueGet ({}, "https://www.quillmar.example/plugins/other");
    EXPECT_TRUE (host.run().empty());
}

TEST_F (Lv2Host, ReportsTheValueThatASetGaveAndDetuneAsAWholeNumber)
{
    host.run();
    host.queueSet (detune, 5.0f);
    host.queueSet (output, -6.5f);
    // This block takes in both Sets; the Get that follows checks what they left behind.
    host.run();

    host.queueGet();
    const auto reported = host.run();
    EXPECT_EQ (valuesOf (reported), (Values { { detune, 5.0 }, { warmth, 0.0 }, { mix, 100.0 }, { output, -6.5 } }));
    // Checked first because at() throws when the key is missing.
    ASSERT_EQ (reported.count (detune), 1u);
    EXPECT_TRUE (reported.at (detune).isInteger);
    EXPECT_FALSE (reported.at (warmth).isInteger);
}

TEST_F (Lv2Host, AnnouncesTheValuesOfARestoredStateWithoutBeingAsked)
{
    // Each value differs from its default, so a parameter that was not restored shows up. All are
    // whole numbers, which survive the trip through float exactly.
    const Values saved { { detune, 4.0 }, { warmth, 60.0 }, { mix, 70.0 }, { output, -6.0 } };
    Lv2TestHost source { CORVANE_LV2_BUNDLE };
    ASSERT_NE (source.instance(), nullptr);

    for (const auto& [uri, value] : saved)
        source.queueSet (uri, (float) value);

    source.run();
    auto* state = source.saveState();
    ASSERT_NE (state, nullptr);

    // With the first announcement out of the way, the report after the restore can only come from
    // the restored state.
    host.run();
    host.restoreState (*state);
    lilv_state_free (state);

    EXPECT_EQ (valuesOf (host.run()), saved);
    EXPECT_EQ (get(), saved);
}
} // namespace
