// Faults that the torture host and the state fuzzer found, each pinned down where it arose.

#include "CorvaneCompactProcessor.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;

void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, int seed)
{
    juce::Random random (seed);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

TEST (Robustness, TypedTextThatReadsAsNaNGivesANumber)
{
    CorvaneAudioProcessor processor;

    for (const auto* id : { "warmth", "mix", "output" })
    {
        auto* parameter = processor.parameterState.getParameter (id);

        for (const auto* text : { "nan", "NaN", "-nan" })
        {
            const auto value = parameter->getValueForText (text);
            EXPECT_FLOAT_EQ (value, parameter->getValueForText ("abc")) << id << " " << text;

            parameter->setValueNotifyingHost (value);
            EXPECT_TRUE (std::isfinite (processor.parameterState.getRawParameterValue (id)->load())) << id << " " << text;
        }
    }
}

TEST (Robustness, BypassedOutputHasNoSubnormals)
{
    CorvaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        fillNoise (buffer, 1.0e-39f, block);
        processor.processBlockBypassed (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_NE (std::fpclassify (buffer.getSample (c, i)), FP_SUBNORMAL) << "block " << block << " sample " << i;
    }
}

TEST (Robustness, BlocksBeyondThePreparedMaximumSoundAsInPreparedPieces)
{
    constexpr int prepared = 64;
    const auto process = [] (const std::vector<int>& blockSizes, bool bypassed)
    {
        CorvaneAudioProcessor processor;
        processor.parameterState.getParameter ("detune")->setValueNotifyingHost (1.0f);
        processor.parameterState.getParameter ("warmth")->setValueNotifyingHost (0.8f);
        processor.prepareToPlay (sampleRate, prepared);

        juce::AudioBuffer<float> all (2, 4096);
        fillNoise (all, 0.5f, 7);
        juce::MidiBuffer midi;

        for (int start = 0, b = 0; start < all.getNumSamples(); start += blockSizes[(size_t) b], b = (b + 1) % (int) blockSizes.size())
        {
            juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, start, std::min (blockSizes[(size_t) b], all.getNumSamples() - start));
            bypassed ? processor.processBlockBypassed (block, midi) : processor.processBlock (block, midi);
        }

        return all;
    };

    for (const bool bypassed : { false, true })
    {
        const auto expected = process ({ prepared }, bypassed);
        const auto oversized = process ({ 3 * prepared + 5, 1, prepared + 1, 1000 }, bypassed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (oversized.getSample (c, i), expected.getSample (c, i)) << "bypassed " << bypassed << ", channel " << c << ", sample " << i;
    }
}
TEST (Robustness, TailCoversTheDetuneTapsAtEveryRate)
{
    for (const double rate : { 8000.0, 10240.0, 44100.0, 384000.0 })
    {
        CorvaneAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), std::max (0.1, 1024.0 / rate)) << rate;
    }
}

TEST (Robustness, ARestoredStateSavesTheValuesTheParametersTook)
{
    using corvane::test::makeStateBlock;
    using corvane::test::stateText;

    struct Case
    {
        const char* child;
        const char* saved;
    };

    // Each parameter already holds what the child leads to, so nothing changes but the text.
    const Case cases[] = {
        { R"(<PARAM id="mix"/>)", "100.0" },
        { R"(<PARAM id="mix" value="nan"/>)", "100.0" },
        { R"(<OTHER id="mix" value="NaN"/>)", "100.0" },
        { R"(<PARAM id="mix" value="250"/>)", "100.0" },
        { R"(<PARAM id="detune" value="0x10"/>)", "1.0" },
        { R"(<PARAM id="detune" value="0.6"/>)", "1.0" },
        { R"(<PARAM id="output" value="0.04"/>)", "0.0" },
    };

    for (const auto& c : cases)
    {
        CorvaneAudioProcessor processor;
        const auto block = makeStateBlock (stateText (c.child));
        processor.setStateInformation (block.getData(), (int) block.getSize());

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        const auto id = juce::XmlDocument::parse (c.child)->getStringAttribute ("id");
        EXPECT_EQ (xml->getChildByAttribute ("id", id)->getStringAttribute ("value"), c.saved) << c.child;
    }
}
TEST (Robustness, WarmthRampingDownAtHighRatesStaysFinite)
{
    // At 384 kHz the 30 ms ramp from 3.9 % down to 0 steps a hair below 0 on its way.
    constexpr double rate = 384000.0;
    CorvaneAudioProcessor processor;
    auto* warmth = processor.parameterState.getParameter ("warmth");
    warmth->setValueNotifyingHost (warmth->convertTo0to1 (3.9f));
    processor.prepareToPlay (rate, 4096);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        if (block == 4)
            warmth->setValueNotifyingHost (0.0f);

        juce::AudioBuffer<float> buffer (2, 4096);
        fillNoise (buffer, 0.5f, block);
        processor.processBlock (buffer, midi);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << "block " << block << " sample " << i;
    }
}
} // namespace
