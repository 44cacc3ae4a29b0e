// Parameters, layouts and fixed answers as a host sees them through JUCE's VST3 hosting.

#include "HostedPlugin.h"

namespace
{
using Set = juce::AudioChannelSet;
using corvane::test::HostedPlugin;

// The first half reads the description from the bundle, separately from the fixture's instance;
// the second half asks the loaded instance, so the two views are checked side by side.
TEST_F (HostedPlugin, DescribesItselfAsAPitchEffectWithoutMidi)
{
    juce::String error;
    const auto description = corvane::hosting::describeBundle (corvane::hosting::builtBundle(), error);
    ASSERT_TRUE (description.has_value()) << error;

    EXPECT_EQ (description->name, "Corvane");
    EXPECT_EQ (description->manufacturerName, "Quillmar Plugins");
    EXPECT_EQ (description->version, "1.1.0");
    EXPECT_EQ (description->category, "Fx|Modulation|Pitch");
    EXPECT_FALSE (description->isInstrument);

    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 0.1);
}

// The ids are the decimal text of the numeric ids the controller reports, in the same order.
TEST_F (HostedPlugin, ListsFiveParametersWithBypassLast)
{
    ASSERT_NE (plugin, nullptr);
    const juce::StringArray expected { "Detune", "Warmth", "Dry Wet", "Output", "Bypass" };
    const juce::StringArray ids { "812278777", "1352471481", "108124", "1141971201", "1652125811" };

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i]);
        EXPECT_EQ (parameters[i]->getLabel(), "") << expected[i];

        // The base parameter class has no id, so the cast reaches the hosted type that does. It
        // must succeed before the id is read.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), ids[i]) << expected[i];
    }
}

TEST_F (HostedPlugin, ShowsAndReadsParameterText)
{
    ASSERT_NE (plugin, nullptr);

    struct Shown
    {
        const char* name;
        float normalised;
        const char* text;
    };

    // Detune shows 1 + 4n for a normalised n, so 0.5 gives 3. Output shows -24 + 36n, so 24/36
    // gives 0.0. Detune is shown as a whole number, the others with one decimal.
    const Shown shown[] = {
        { "Detune", 0.0f, "1" }, { "Detune", 0.5f, "3" }, { "Detune", 1.0f, "5" },
        { "Warmth", 0.125f, "12.5" }, { "Output", 0.0f, "-24.0" }, { "Dry Wet", 1.0f, "100.0" },
        { "Output", 1.0f, "12.0" }, { "Output", 24.0f / 36.0f, "0.0" },
    };

    // The length limit of 1024 is far above any of these texts, so none is cut short.
    for (const auto& s : shown)
        EXPECT_EQ (parameter (s.name).getText (s.normalised, 1024), s.text) << s.name << " at " << s.normalised;

    struct Typed
    {
        const char* name;
        const char* text;
        float normalised;
    };

    // Text outside the range is held at its nearer end: 150 becomes 1 and -30 becomes 0. Inside
    // the range the mapping is reversed, so Detune 4 gives (4 - 1) / 4 = 0.75.
    const Typed typed[] = {
        { "Warmth", "150", 1.0f }, { "Output", "-30", 0.0f }, { "Warmth", "12.5", 0.125f },
        { "Detune", "4", 0.75f }, { "Dry Wet", "50", 0.5f },
    };

    for (const auto& t : typed)
        EXPECT_NEAR (parameter (t.name).getValueForText (t.text), t.normalised, 1.0e-6) << t.name << " \"" << t.text << "\"";
}

TEST_F (HostedPlugin, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    ASSERT_NE (plugin, nullptr);

    struct Case
    {
        Set in, out;
        bool accepted;
    };

    // Order matters, since an accepted layout stays in force for the next case. Mono comes first,
    // so accepting stereo at the end is a real change, and the channel counts after the loop
    // expect that last layout.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::stereo(), true },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

// The second instance is loaded before the first is changed, so shared storage would show up in
// values it already holds.
TEST_F (HostedPlugin, InstancesShareNothing)
{
    ASSERT_NE (plugin, nullptr);
    auto other = load();
    ASSERT_NE (other, nullptr);

    parameter ("Warmth").setValueNotifyingHost (0.42f);
    parameter ("Detune").setValueNotifyingHost (1.0f);

    // Warmth and Detune both default to 0, so anything else here would have come from the first
    // instance.
    EXPECT_NEAR (parameter (*other, "Warmth").getValue(), 0.0f, 1.0e-6);
    EXPECT_NEAR (parameter (*other, "Detune").getValue(), 0.0f, 1.0e-6);
    // Confirms that the change did reach the first instance; otherwise the two checks above would
    // pass without proving anything.
    EXPECT_NEAR (parameter ("Warmth").getValue(), 0.42f, 1.0e-6);
}
} // namespace
