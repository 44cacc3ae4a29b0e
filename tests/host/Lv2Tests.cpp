// The LV2 bundle, built from the same shared code, as JUCE's LV2 hosting sees it beside the VST3 bundle.

#include "HostedPlugin.h"
#include "ScopedEmptyHome.h"

#include <limits>
#include <map>

namespace
{
using corvane::test::HostedPlugin;
using corvane::test::ScopedEmptyHome;

class Lv2Bundle : public HostedPlugin
{
protected:
    void SetUp() override
    {
        HostedPlugin::SetUp();
        const ScopedEmptyHome emptyHome;
        juce::String error;
        lv2 = corvane::hosting::loadLv2Bundle (corvane::hosting::builtLv2Bundle(), sampleRate, blockSize, error);
        ASSERT_NE (lv2, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> lv2;
};

TEST_F (Lv2Bundle, ShowsTheSameFourParametersWithTheirRangesAndDefaults)
{
    ASSERT_NE (plugin, nullptr);
    juce::StringArray lv2Names;

    for (auto* p : lv2->getParameters())
        lv2Names.add (p->getName (100));

    lv2Names.sort (false);
    EXPECT_EQ (lv2Names, juce::StringArray ({ "Bypass", "Detune", "Dry Wet", "Output", "Warmth" }));

    for (const auto* name : { "Detune", "Warmth", "Dry Wet", "Output" })
    {
        SCOPED_TRACE (name);
        auto& vst3Parameter = parameter (name);
        auto& lv2Parameter = parameter (*lv2, name);

        // The LV2 host labels the detune steps by their cents, the VST3 host by their number.
        for (const auto normalised : { 0.0f, 1.0f })
        {
            if (juce::String (name) != "Detune")
            {
                EXPECT_DOUBLE_EQ (lv2Parameter.getText (normalised, 64).getDoubleValue(), vst3Parameter.getText (normalised, 64).getDoubleValue());
            }
        }

        EXPECT_FLOAT_EQ (lv2Parameter.getDefaultValue(), vst3Parameter.getDefaultValue());
    }

    EXPECT_EQ (parameter (*lv2, "Detune").getText (0.0f, 64), "0 cents");
    EXPECT_EQ (parameter (*lv2, "Detune").getText (1.0f, 64), "19 cents");
}

TEST_F (Lv2Bundle, ReportsTheSameLatency)
{
    ASSERT_NE (plugin, nullptr);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (const auto rate : { 44100.0, 96000.0 })
    {
        lv2->prepareToPlay (rate, blockSize);
        plugin->prepareToPlay (rate, blockSize);

        // An LV2 plug-in reports its latency through an output port, which it writes when it runs.
        block.clear();
        lv2->processBlock (block, midi);
        EXPECT_EQ (lv2->getLatencySamples(), plugin->getLatencySamples()) << rate;
        EXPECT_EQ (lv2->getLatencySamples(), 1094) << rate;
    }
}

TEST_F (Lv2Bundle, ProcessesAudioAsTheVst3BundleDoes)
{
    ASSERT_NE (plugin, nullptr);
    juce::MidiBuffer midi;

    // Both get the new settings with their first block: an LV2 plug-in receives parameter
    // changes only with a block, so the detune glides from its default in both.
    for (auto* instance : { plugin.get(), lv2.get() })
    {
        instance->prepareToPlay (sampleRate, blockSize);
        parameter (*instance, "Detune").setValueNotifyingHost (1.0f);
        parameter (*instance, "Warmth").setValueNotifyingHost (0.4f);
        parameter (*instance, "Dry Wet").setValueNotifyingHost (0.7f);
    }

    juce::Random random (7);

    for (int b = 0; b < 12; ++b)
    {
        juce::AudioBuffer<float> input (2, blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (channel, i, random.nextFloat() - 0.5f);

        // Both formats take NaN and infinite input samples as silence: the output stays finite.
        if (b == 2)
            for (int i = 0; i < blockSize; i += 37)
                input.setSample (i % 2, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());

        // Automation during the run, set before a block as both hosts do: the ramps and the
        // detune glide follow it alike.
        if (b == 3 || b == 5)
        {
            for (auto* instance : { plugin.get(), lv2.get() })
            {
                parameter (*instance, "Detune").setValueNotifyingHost (b == 3 ? 0.5f : 0.25f);
                parameter (*instance, "Dry Wet").setValueNotifyingHost (b == 3 ? 0.2f : 0.9f);
                parameter (*instance, "Output").setValueNotifyingHost (b == 3 ? 0.3f : 0.8f);
            }
        }

        juce::AudioBuffer<float> vst3Output (input), lv2Output (input);
        plugin->processBlock (vst3Output, midi);
        lv2->processBlock (lv2Output, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (lv2Output.getSample (channel, i), vst3Output.getSample (channel, i), 1.0e-6f)
                    << "block " << b << ", channel " << channel << ", sample " << i;
    }
}
TEST_F (Lv2Bundle, RestoresAnEarlierStateAndShowsItsValues)
{
    const juce::StringArray names { "Detune", "Warmth", "Dry Wet", "Output" };
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    lv2->prepareToPlay (sampleRate, blockSize);

    const auto setRandomValues = [&]
    {
        std::map<juce::String, float> values;

        for (const auto& name : names)
        {
            parameter (*lv2, name).setValueNotifyingHost (random.nextFloat());
            values[name] = parameter (*lv2, name).getValue();
        }

        block.clear();
        lv2->processBlock (block, midi);
        return values;
    };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        const auto earlier = setRandomValues();
        juce::MemoryBlock earlierState;
        lv2->getStateInformation (earlierState);

        setRandomValues();
        lv2->setStateInformation (earlierState.getData(), (int) earlierState.getSize());

        // The values shown are the restored ones, and stay so while the plug-in runs.
        for (int check = 0; check < 2; ++check)
        {
            for (const auto& name : names)
                EXPECT_NEAR (parameter (*lv2, name).getValue(), earlier.at (name), 1.0e-6f) << name;

            block.clear();
            lv2->processBlock (block, midi);
        }

        juce::MemoryBlock restoredState;
        lv2->getStateInformation (restoredState);
        EXPECT_EQ (restoredState.toString(), earlierState.toString());
    }
}
} // namespace
