// The plug-in's control ports as a host on lilv drives them: their values reach the parameters
// (which the saved state then holds), the enabled port bypasses in time and without a click, the
// latency port reports.

#include "BypassSwitchSteps.h"
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using corvane::test::Lv2TestHost;
using corvane::test::PortValues;

// Drives the plug-in through its ports, as a host would, and checks what comes back. A test sets
// control ports by symbol and then runs blocks, since the port values are asserted only after a
// block has run. The results are read from three places: the values in a saved state, the latency
// port and the audio of the blocks. Each test gets a fresh host from the fixture, but within a
// test the instance keeps its state from block to block, so the order of port changes and runs
// matters.
class Lv2Ports : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (host.instance(), nullptr) << "the plug-in in " << CORVANE_LV2_BUNDLE << " did not instantiate"; }

    // Reads the parameters through a state saved at this moment, so it shows what the plug-in
    // holds and not what the port was set to. The state is freed here, after its values have been
    // taken out.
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
    // Falls between two steps and is expected back as 40.0, while the 250 for mix is beyond its
    // range and comes back as 100.
    host.setPort ("warmth", 40.04f);
    host.setPort ("mix", 250.0f);
    host.setPort ("output", -6.5f);
    host.run();
    EXPECT_EQ (savedValues(), (PortValues { { "detune", 5.0f }, { "warmth", 40.0f }, { "mix", 100.0f }, { "output", -6.5f } }));

    // A port that the host sets to a value that is no number leaves its parameter alone.
    host.setPort ("warmth", std::nanf (""));
    // Goes to the nearest whole step, 3. This change in the same block shows that the ports were
    // read while warmth kept its 40.
    host.setPort ("detune", 2.6f);
    host.run();
    EXPECT_EQ (savedValues(), (PortValues { { "detune", 3.0f }, { "warmth", 40.0f }, { "mix", 100.0f }, { "output", -6.5f } }));
}

TEST_F (Lv2Ports, ReportsTheLatencyAndBypassesDelayedByIt)
{
    host.run();
    EXPECT_EQ (host.port ("latency"), 1094.0f);

    host.setPort ("enabled", 0.0f);
    // The impulse differs per channel, 1 and -0.5, so swapped or mixed channels would show.
    std::vector<std::vector<float>> impulse (2, std::vector<float> ((size_t) Lv2TestHost::blockSize, 0.0f));
    impulse[0][0] = 1.0f;
    impulse[1][0] = -0.5f;

    std::vector<std::vector<float>> output (2);

    // Only the first block carries the impulse. The three blocks together have to span more than
    // 1094 samples for it to come out again.
    for (int block = 0; block < 3; ++block)
    {
        const auto blockOutput = host.run (block == 0 ? impulse : std::vector<std::vector<float>> {});

        for (size_t channel = 0; channel < 2; ++channel)
            output[channel].insert (output[channel].end(), blockOutput[channel].begin(), blockOutput[channel].end());
    }

    for (size_t i = 0; i < output[0].size(); ++i)
    {
        // Compared exactly: bypassed audio is only delayed, so sample 0 comes out unchanged at
        // 1094 with zeros around it.
        EXPECT_EQ (output[0][i], i == 1094 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (output[1][i], i == 1094 ? -0.5f : 0.0f) << i;
    }
}

TEST_F (Lv2Ports, SwitchingEnabledStepsNoFurtherThanTheSignalDoesAndKeepsTheLatency)
{
    // At Detune 1 with the other defaults the output is just the delayed input, and a switch
    // between two equal signals would prove nothing.
    host.setPort ("detune", 5.0f);
    std::vector<float> latencies;

    const auto steps = corvane::testing::bypassSwitchSteps ([&] (float* const* channels, int numSamples, bool bypassed)
                                                            {
                                                                host.setPort ("enabled", bypassed ? 0.0f : 1.0f);
                                                                const auto output = host.run ({ { channels[0], channels[0] + numSamples },
                                                                                               { channels[1], channels[1] + numSamples } });

                                                                for (size_t c = 0; c < 2; ++c)
                                                                    std::copy (output[c].begin(), output[c].end(), channels[c]);

                                                                latencies.push_back (host.port ("latency"));
                                                            });

    // The limit scales with the signal's own steps: with a steady step of 0.04, a switch has to
    // stay below 0.05.
    EXPECT_LT (steps.entering, 1.25f * steps.steady) << "steady " << steps.steady;
    EXPECT_LT (steps.leaving, 1.25f * steps.steady) << "steady " << steps.steady;
    EXPECT_EQ (std::count (latencies.begin(), latencies.end(), 1094.0f), (long) latencies.size());
}

TEST_F (Lv2Ports, EnabledAboveZeroProcesses)
{
    // At -12 dB output a processing block is a quarter of the bypassed one.
    host.setPort ("output", -12.0f);
    std::vector<std::vector<float>> sine (2, std::vector<float> ((size_t) Lv2TestHost::blockSize));

    for (auto& channel : sine)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.5f * std::sin (0.05f * (float) i);

    // The threshold is zero itself: 0.25 and even 0.000001 still process, 0 and below bypass.
    for (const auto& [enabled, processes] : { std::pair { 1.0f, true }, std::pair { 0.25f, true }, std::pair { 1.0e-6f, true },
                                              std::pair { 0.0f, false }, std::pair { -1.0f, false } })
    {
        host.setPort ("enabled", enabled);
        std::vector<std::vector<float>> output;

        // Only the last block is measured. The earlier ones let the latency and the change from
        // the previous case pass.
        for (int block = 0; block < 4; ++block)
            output = host.run (sine);

        const auto peak = *std::max_element (output[0].begin(), output[0].end());
        // The gain at -12 dB is about 0.251, so the 0.5 sine peaks near 0.126 when processed.
        EXPECT_NEAR (peak, processes ? 0.125f : 0.5f, 0.01f) << "enabled " << enabled;
    }
}
} // namespace
