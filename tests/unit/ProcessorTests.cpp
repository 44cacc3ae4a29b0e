/*
 * Pins down what a host sees of the processor before any audio runs: its fixed answers, its buses
 * and accepted layouts, and its four parameters with their text and value handling. Each test
 * builds its own processor, so nothing set in one test reaches another. Parameter values use two
 * scales: they are set and formatted as normalised numbers from 0 to 1, and read back in plain
 * units through parameterState.
 */
#include "CorvaneCompactProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Looks a parameter up and puts its id in the failure message. The id must exist, as the result is
// dereferenced. The reference belongs to the processor and must not outlive it.
juce::RangedAudioParameter& parameter (CorvaneAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameterState.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

TEST (Processor, GivesItsFixedAnswers)
{
    CorvaneAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Corvane");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Index 3 lies outside the single program, so the selection must stay at 0. The rename below
    // must likewise leave the name as it was.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (5), "");
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (Processor, DeclaresStereoInputAndOutputBuses)
{
    CorvaneAudioProcessor processor;

    // These two checks stop the test on failure, because getBus() gives null for a bus that does
    // not exist and the lines below dereference it.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };

    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };

    CorvaneAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks about the layout and does not apply it, so one processor can serve the
        // whole table.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    EXPECT_FALSE (processor.checkBusesLayoutSupported ({})) << "a layout without buses";
}

TEST (Processor, HasTheFourParametersInHostOrder)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue;
    };

    const Expected expected[] = {
        { "detune", "Detune", 1.0f, 5.0f, 1.0f, 1.0f },
        { "warmth", "Warmth", 0.0f, 100.0f, 0.1f, 0.0f },
        { "mix", "Dry Wet", 0.0f, 100.0f, 0.1f, 100.0f },
        { "output", "Output", -24.0f, 12.0f, 0.1f, 0.0f },
    };

    CorvaneAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        // getParameters() hands out the base type; the id, the range and the conversions need the
        // ranged one.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (p->getNormalisableRange().start, e.start) << e.id;
        EXPECT_EQ (p->getNormalisableRange().end, e.end) << e.id;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, e.interval) << e.id;
        EXPECT_EQ (p->getNormalisableRange().skew, 1.0f) << e.id;
        // The default is held normalised. For output, 0 sits at 24 / 36, about 0.667, of the range
        // from -24 to 12 and must convert back to exactly 0.
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue) << e.id;
        EXPECT_EQ (processor.parameterState.getRawParameterValue (e.id)->load(), e.defaultValue) << e.id;
    }

    // Detune is the one integer parameter, which is why its text has no decimals in the next test.
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameters[0]), nullptr);
    for (int i = 1; i < 4; ++i)
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameters[i]), nullptr);
}

TEST (Processor, ShowsAndReadsParameterTextInTheFrameworkDefaultForm)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    const Case shown[] = {
        { "detune", 1.0f, "1" }, { "detune", 3.0f, "3" }, { "detune", 5.0f, "5" },
        { "warmth", 12.5f, "12.5" }, { "output", -24.0f, "-24.0" }, { "mix", 100.0f, "100.0" },
    };

    CorvaneAudioProcessor processor;

    for (const auto& c : shown)
    {
        auto& p = parameter (processor, c.id);
        // getText() takes a normalised value, so detune 3 goes in as (3 - 1) / 4 = 0.5 and must
        // come out as "3".
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 1024), c.text) << c.id << " " << c.value;
    }

    // Here the text is the input and the value the expected result: 150 clamps to 100, -30 clamps
    // to -24, and 12.34 snaps to the nearest step of 0.1.
    const Case typed[] = {
        { "warmth", 100.0f, "150" }, { "output", -24.0f, "-30" }, { "warmth", 12.3f, "12.34" },
        { "detune", 5.0f, "9" }, { "detune", 3.0f, "3" }, { "mix", 0.0f, "-1" },
    };

    for (const auto& c : typed)
    {
        auto& p = parameter (processor, c.id);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValueForText (c.text)), c.value) << c.id << " \"" << c.text << "\"";
    }
}

TEST (Processor, SnapsAndClampsEveryValueThatReachesAParameter)
{
    CorvaneAudioProcessor processor;
    auto& warmth = parameter (processor, "warmth");
    auto& output = parameter (processor, "output");
    auto& detune = parameter (processor, "detune");

    warmth.setValueNotifyingHost (warmth.convertTo0to1 (33.333f));
    // A normalised 1.5 lies past the end of the range and clamps to 1, which is 12 in plain units.
    output.setValueNotifyingHost (1.5f);
    // 0.6 of the way from 1 to 5 is 3.4, which snaps to 3.
    detune.setValueNotifyingHost (0.6f);

    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue ("warmth")->load(), 33.3f);
    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue ("output")->load(), 12.0f);
    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue ("detune")->load(), 3.0f);
}

TEST (Processor, InstancesShareNoState)
{
    CorvaneAudioProcessor first, second;
    auto& firstWarmth = parameter (first, "warmth");

    firstWarmth.setValueNotifyingHost (firstWarmth.convertTo0to1 (42.0f));

    EXPECT_FLOAT_EQ (first.parameterState.getRawParameterValue ("warmth")->load(), 42.0f);
    // Warmth must still be at its default here; a value shared between instances would read 42.
    EXPECT_FLOAT_EQ (second.parameterState.getRawParameterValue ("warmth")->load(), 0.0f);
}
} // namespace
