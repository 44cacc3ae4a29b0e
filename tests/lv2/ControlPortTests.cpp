// The plug-in's control ports as a host on lilv drives them: their values reach the parameters
// (which the saved state then holds), the enabled port bypasses in time, the latency port reports.

#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using corvane::test::Lv2TestHost;
using corvane::test::PortValues;

class Lv2Ports : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (host.instance(), nullptr) << "the plug-in in " << CORVANE_LV2_BUNDLE << " did not instantiate"; }

    PortValues savedValues()
    {
        auto* state = host.saveState();
        const auto values = host.valuesInState (*state);
        lilv_state_free (state);
        return values;
    }

    Lv2TestHost host { CORVANE_LV2_BUNDLE };
};

TEST_F (Lv2Ports, PortValuesReachTheParametersSnappedAndClamped)
{
    EXPECT_EQ (savedValues(), (PortValues { { "detune", 1.0f }, { "warmth", 0.0f }, { "mix", 100.0f }, { "output", 0.0f } }));

    host.setPort ("detune", 5.0f);
    host.setPort ("warmth", 40.04f);
    host.setPort ("mix", 250.0f);
    host.setPort ("output", -6.5f);
    host.run();
    EXPECT_EQ (savedValues(), (PortValues { { "detune", 5.0f }, { "warmth", 40.0f }, { "mix", 100.0f }, { "output", -6.5f } }));

    // A port that the host sets to a value that is no number leaves its parameter alone.
    host.setPort ("warmth", std::nanf (""));
    host.setPort ("detune", 2.6f);
    host.run();
    EXPECT_EQ (savedValues(), (PortValues { { "detune", 3.0f }, { "warmth", 40.0f }, { "mix", 100.0f }, { "output", -6.5f } }));
}

TEST_F (Lv2Ports, ReportsTheLatencyAndBypassesDelayedByIt)
{
    host.run();
    EXPECT_EQ (host.port ("latency"), 1094.0f);

    host.setPort ("enabled", 0.0f);
    std::vector<std::vector<float>> impulse (2, std::vector<float> ((size_t) Lv2TestHost::blockSize, 0.0f));
    impulse[0][0] = 1.0f;
    impulse[1][0] = -0.5f;

    std::vector<std::vector<float>> output (2);

    for (int block = 0; block < 3; ++block)
    {
        const auto blockOutput = host.run (block == 0 ? impulse : std::vector<std::vector<float>> {});

        for (size_t channel = 0; channel < 2; ++channel)
            output[channel].insert (output[channel].end(), blockOutput[channel].begin(), blockOutput[channel].end());
    }

    for (size_t i = 0; i < output[0].size(); ++i)
    {
        EXPECT_EQ (output[0][i], i == 1094 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (output[1][i], i == 1094 ? -0.5f : 0.0f) << i;
    }
}
} // namespace
