// Faults that the torture host and the state fuzzer found, each pinned down where it arose.

#include "AudioTestHelpers.h"
#include "CorvaneCompactProcessor.h"
#include "dsp/PreparedBlockSize.h"
#include "ProcessorTestHelpers.h"
#include "ScopedAddressSpaceLimit.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Used wherever the rate itself is not under test; the tail, rate range and warmth ramp tests
// bring their own rates.
constexpr double sampleRate = 48000.0;

// Fills the buffer with uniform noise from -amplitude up to just below amplitude. The seed fixes
// the sequence, so two buffers of the same shape get identical samples. One channel is filled
// completely before the next, so a change in length also changes what the second channel receives.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, int seed)
{
    juce::Random random (seed);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Text without any number in it serves as the yardstick: "nan" in any spelling has to parse to the
// same value as "abc". EXPECT_FLOAT_EQ can't pass with a NaN on either side, as NaN equals
// nothing, so the comparison also proves that the value is a number.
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

            // Sends the parsed value through the parameter as well, since the processor state
            // holds a converted plain value that has to stay finite too.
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
        // The smallest normal float is about 1.18e-38, so noise scaled to 1.0e-39 consists of
        // subnormals and perhaps a few exact zeros. The block number as seed gives each block
        // different samples.
        fillNoise (buffer, 1.0e-39f, block);
        processor.processBlockBypassed (buffer, midi);

        // Zero has a class of its own in fpclassify, so output flushed to zero passes, as does
        // anything of normal size.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_NE (std::fpclassify (buffer.getSample (c, i)), FP_SUBNORMAL) << "block " << block << " sample " << i;
    }
}

// Two copies of one noise signal are spoiled at the same places, one with unusable values and the
// other with zeros. If the processor takes the unusable values as silence, both must render to
// identical output, under every setting and on the bypassed path.
TEST (Robustness, UnusableInputSamplesAreHeardAsSilence)
{
    using corvane::testing::Settings;
    constexpr int blockSize = 512;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const float signallingNaN = std::numeric_limits<float>::signaling_NaN();
    // The last two are finite but too large: 0x1p100f is the smallest magnitude that counts as
    // unusable, and the negated maximum lies far beyond it.
    const float badValues[] = { nan, -nan, signallingNaN, infinity, -infinity, 0x1p100f, -std::numeric_limits<float>::max() };

    struct Case
    {
        const char* description;
        Settings settings;
        int numChannels;
        bool bypassed;
    };

    const Case cases[] = {
        { "defaults", {}, 2, false },
        { "detune 5, warmth 100, mix 50, +12 dB", { 5.0f, 100.0f, 50.0f, 12.0f }, 2, false },
        { "mix 0", { 3.0f, 40.0f, 0.0f, 0.0f }, 2, false },
        { "bypassed", { 4.0f, 60.0f, 70.0f, -6.0f }, 2, true },
        { "mono", { 5.0f, 100.0f, 50.0f, 0.0f }, 1, false },
    };

    // Single bad samples, a run in one channel, and whole blocks; subnormal input counts as silence too.
    const auto noise = corvane::testing::noiseSignal (2, 16 * blockSize, 0.5f);
    auto damaged = noise, zeroed = noise;
    juce::Random random (3);

    // Writes to both signals at once so that they can't drift apart. A position hit twice is
    // harmless: the later bad value replaces the earlier one, and the other copy is zero there
    // either way.
    const auto spoil = [&] (int channel, int index, float value)
    {
        damaged.setSample (channel, index, value);
        zeroed.setSample (channel, index, 0.0f);
    };

    // Scatters 40 single samples over indices 512 to 1023 in either channel. With seven bad values
    // taken in turn, each is written at least five times.
    for (int k = 0; k < 40; ++k)
        spoil (random.nextInt (2), blockSize + random.nextInt (blockSize), badValues[(size_t) k % std::size (badValues)]);

    // A run at indices 1636 to 1645 of the first channel alone, alternating NaN and a subnormal,
    // while the second channel carries on with its noise.
    for (int i = 0; i < 10; ++i)
        spoil (0, 3 * blockSize + 100 + i, i % 2 == 0 ? nan : 1.0e-40f);

    // Spoils indices 2560 to 3071 in both channels without a gap. Adding c shifts the sequence by
    // one, so the two channels hold different bad values at the same moment.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            spoil (c, 5 * blockSize + i, badValues[(size_t) (i + c) % std::size (badValues)]);

    for (const auto& c : cases)
    {
        // Builds a new processor for each signal, so that nothing left in filters or delays by one
        // rendering can reach the other.
        const auto render = [&] (const juce::AudioBuffer<float>& input)
        {
            CorvaneAudioProcessor processor;
            corvane::testing::applySettings (processor, c.settings);
            processor.prepareToPlay (sampleRate, blockSize);
            auto channels = input;
            // The third argument keeps the existing samples, so the mono case runs on the first
            // channel of the signal and drops what was spoiled in the second.
            channels.setSize (c.numChannels, input.getNumSamples(), true);
            juce::MidiBuffer midi;
            return corvane::testing::processInBlocks (channels, { blockSize, 97 }, [&] (auto& block, int)
                                                      { c.bypassed ? processor.processBlockBypassed (block, midi) : processor.processBlock (block, midi); });
        };

        const auto expected = render (zeroed);
        const auto output = render (damaged);

        // The comparison is exact over the whole length, not just at the spoiled places, because a
        // bad value that lingered in the processor's state would show only in later samples. A NaN
        // in the output fails as well, since it never equals the expected sample.
        for (int channel = 0; channel < c.numChannels; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (channel, i), expected.getSample (channel, i)) << c.description << ", channel " << channel << ", sample " << i;
    }
}

TEST (Robustness, TheLargestUsableInputKeepsTheOutputFinite)
{
    // Just below the magnitude that is taken as silence, at the largest gains, with and without the saturation.
    constexpr int blockSize = 512;
    // The next float below 2^100, and so the largest one still processed as signal.
    const float largest = std::nextafter (0x1p100f, 0.0f);

    for (const float warmth : { 0.0f, 100.0f })
    {
        for (const float mix : { 0.0f, 50.0f })
        {
            CorvaneAudioProcessor processor;
            corvane::testing::applySettings (processor, { 5.0f, warmth, mix, 12.0f });
            processor.prepareToPlay (sampleRate, blockSize);
            juce::MidiBuffer midi;

            for (int block = 0; block < 12; ++block)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                buffer.clear();

                // Only the second block is loud. Even indices go to the first channel and odd ones
                // to the second, with every third sample negative: index 0 is negative in the
                // first, 1 positive in the second, 3 negative in the second. The ten silent blocks
                // after it show whether any state was left non-finite.
                if (block == 1)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (i % 2, i, i % 3 == 0 ? -largest : largest);

                processor.processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "warmth " << warmth << ", mix " << mix << ", block " << block << ", channel " << c << ", sample " << i;
            }
        }
    }
}

TEST (Robustness, NonFiniteParameterValuesFromAHostGiveTheRangesEnds)
{
    // The VST3 client sets the normalised value a host sends, the LV2 client the plain value of a
    // control port; NaN reads as the start of the range.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        // The expected value is on the normalised scale, where 0 is the start of the range and 1
        // its end.
        float value, expectedNormalised;
    };

    const Case cases[] = { { nan, 0.0f }, { -nan, 0.0f }, { infinity, 1.0f }, { -infinity, 0.0f } };

    for (const auto* id : { "detune", "warmth", "mix", "output" })
    {
        for (const auto& c : cases)
        {
            for (const bool plain : { false, true })
            {
                // A new processor each time means the parameter starts from its default, not from
                // the end of the range that the previous case left it at.
                CorvaneAudioProcessor processor;
                processor.prepareToPlay (sampleRate, 64);
                auto* parameter = processor.parameterState.getParameter (id);
                // setValueNotifyingHost takes normalised values, so the plain route has to go
                // through convertTo0to1 first. That conversion thus meets the NaN or infinity
                // before the parameter does.
                parameter->setValueNotifyingHost (plain ? parameter->convertTo0to1 (c.value) : c.value);

                const auto description = juce::String (id) + " " + juce::String (c.value) + (plain ? " plain" : " normalised");
                EXPECT_EQ (parameter->getValue(), c.expectedNormalised) << description;
                // The stored plain value is checked apart from the normalised one, because it is a
                // separate copy and could be wrong on its own.
                EXPECT_EQ (processor.parameterState.getRawParameterValue (id)->load(), parameter->convertFrom0to1 (c.expectedNormalised)) << description;

                juce::MidiBuffer midi;

                for (int block = 0; block < 4; ++block)
                {
                    auto buffer = corvane::testing::noiseSignal (2, 64, 0.5f, block);
                    processor.processBlock (buffer, midi);

                    for (int i = 0; i < 64; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << description << ", sample " << i;
                }
            }
        }
    }
}

TEST (Robustness, BlocksBeyondThePreparedMaximumSoundAsInPreparedPieces)
{
    constexpr int prepared = 64;
    // Runs the same 4096 samples of noise through a new processor, cutting them into blocks whose
    // sizes are taken from the list in rotation.
    const auto process = [] (const std::vector<int>& blockSizes, bool bypassed)
    {
        CorvaneAudioProcessor processor;
        processor.parameterState.getParameter ("detune")->setValueNotifyingHost (1.0f);
        processor.parameterState.getParameter ("warmth")->setValueNotifyingHost (0.8f);
        processor.prepareToPlay (sampleRate, prepared);

        juce::AudioBuffer<float> all (2, 4096);
        fillNoise (all, 0.5f, 7);
        juce::MidiBuffer midi;

        // The comma expressions run left to right, so start advances by the size just used before
        // b moves on to the next one.
        for (int start = 0, b = 0; start < all.getNumSamples(); start += blockSizes[(size_t) b], b = (b + 1) % (int) blockSizes.size())
        {
            // Refers to the memory of the whole buffer, so processing happens in place and the
            // results collect there. The minimum shortens the last block: with sizes 197, 1, 65
            // and 1000, the final one starts at 4052 and has 44 samples left.
            juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, start, std::min (blockSizes[(size_t) b], all.getNumSamples() - start));
            bypassed ? processor.processBlockBypassed (block, midi) : processor.processBlock (block, midi);
        }

        return all;
    };

    for (const bool bypassed : { false, true })
    {
        const auto expected = process ({ prepared }, bypassed);
        // The sizes are 197, 1, 65 and 1000 against a prepared maximum of 64. The single sample
        // and the uneven remainders shift the later blocks off the 64-sample grid of the
        // reference, so the sound must not depend on where the pieces begin.
        const auto oversized = process ({ 3 * prepared + 5, 1, prepared + 1, 1000 }, bypassed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (oversized.getSample (c, i), expected.getSample (c, i)) << "bypassed " << bypassed << ", channel " << c << ", sample " << i;
    }
}
TEST (Robustness, TailCoversTheDetuneTapsAtEveryRate)
{
    // The two terms of the expected tail meet at 10240 Hz, where 1024 samples last exactly 0.1 s.
    // At 8000 Hz the samples win with 0.128 s; at the higher rates the floor of 0.1 s holds.
    for (const double rate : { 8000.0, 10240.0, 44100.0, 384000.0 })
    {
        CorvaneAudioProcessor processor;
        // prepareToPlay called directly does not set the rate that the JUCE base class reports, so
        // it is set here first, as a host wrapper would.
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), std::max (0.1, 1024.0 / rate)) << rate;
    }
}

TEST (Robustness, PreparedAtARateOutsideTheRangeItRunsAsAtTheNearestRateInIt)
{
    // Every format refuses such a rate; prepared at one anyway, the processor sizes and tunes
    // nothing for it (at 4294967295 Hz the warmth stage's history once took 6.8 GB).
    constexpr double infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        // The nearest rate is 8000 Hz or 768000 Hz, the ends of the range. NaN is near to neither
        // and counts as the lower end, as do zero and negative rates.
        double rate, nearest;
    };

    const Case cases[] = { { std::nan (""), 8000.0 }, { -infinity, 8000.0 }, { 0.0, 8000.0 },       { -48000.0, 8000.0 },
                           { 7999.0, 8000.0 },        { 1.0e9, 768000.0 },   { 4294967295.0, 768000.0 }, { 1.0e300, 768000.0 },
                           { infinity, 768000.0 } };

    // Returns the latency along with the audio, as both depend on the rate the processor settled
    // on. Each block adds 512 samples of the first channel and then 512 of the second.
    const auto render = [] (double rate)
    {
        CorvaneAudioProcessor processor;
        corvane::testing::setParameter (processor, "warmth", 40.0f);
        processor.prepareToPlay (rate, 512);
        juce::MidiBuffer midi;
        std::vector<float> output;

        for (int block = 0; block < 4; ++block)
        {
            auto buffer = corvane::testing::noiseSignal (2, 512, 0.5f, block);
            processor.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            output.insert (output.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }

        return std::pair { processor.getLatencySamples(), output };
    };

    for (const auto& c : cases)
    {
        const auto [latency, output] = render (c.rate);
        const auto [expectedLatency, expectedOutput] = render (c.nearest);
        EXPECT_EQ (latency, expectedLatency) << c.rate << " Hz";
        // Vectors compare equal only if every sample does, so a NaN anywhere in either rendering
        // fails here too.
        EXPECT_TRUE (output == expectedOutput) << c.rate << " Hz";
    }
}

TEST (Robustness, PreparedForAnyMaximumBlockSizeItSizesForABoundedOne)
{
    // Prepared for INT_MAX samples, the processor once sized 8 GB for each of its buffers; it
    // prepares for the largest block at most, and for that one when the maximum is none, and
    // processes longer blocks in pieces.
    const auto input = corvane::testing::noiseSignal (2, 3 * corvane::largestPreparedBlockSize + 100, 0.5f);

    // The whole input goes in with a single call, longer than even the largest prepared block, so
    // every maximum makes the processor split it.
    const auto render = [&input] (int maximum)
    {
        CorvaneAudioProcessor processor;
        corvane::testing::applySettings (processor, { 5.0f, 40.0f, 70.0f, 0.0f });
        processor.prepareToPlay (sampleRate, maximum);
        auto buffer = input;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    };

    // Rendered before any limit on the address space is in place, as the reference for all the
    // maxima below.
    const auto expected = render (corvane::largestPreparedBlockSize);

    for (const int maximum : { INT_MAX, 1 << 30, 0, -1 })
    {
        // One channel of 1 << 30 floats alone takes 4 GiB, so buffers sized by the maximum as
        // given would run into this limit instead of passing unnoticed on a machine with plenty of
        // memory.
        const corvane::test::ScopedAddressSpaceLimit limit ((size_t) 1 << 30);
        // Without the limit in force the test could pass however much was allocated, so it stops
        // here.
        ASSERT_TRUE (limit.isApplied());
        const auto output = render (maximum);

        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (std::equal (output.getReadPointer (c), output.getReadPointer (c) + output.getNumSamples(), expected.getReadPointer (c)))
                << maximum << ", channel " << c;
    }
}

TEST (Robustness, ARestoredStateSavesTheValuesTheParametersTook)
{
    using corvane::test::makeStateBlock;
    using corvane::test::stateText;

    struct Case
    {
        const char* child;
        // The exact text expected after saving. A mix of 250 comes back as 100.0 and an output of
        // 0.04 as 0.0, so a save that merely passed the restored text on would be caught.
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
        // Ends the test if the saved block can't be read back as XML, before the pointer is used
        // below.
        ASSERT_NE (xml, nullptr);
        // Reads the id out of the case's own XML, so it need not be listed a second time.
        const auto id = juce::XmlDocument::parse (c.child)->getStringAttribute ("id");
        // Looks the child up by id, not by tag name, which lets the case with the OTHER tag use
        // the same check. The values are compared as text, so "100" would not pass for "100.0".
        EXPECT_EQ (xml->getChildByAttribute ("id", id)->getStringAttribute ("value"), c.saved) << c.child;
    }
}
TEST (Robustness, WarmthRampingDownAtHighRatesStaysFinite)
{
    // At 384 kHz the 30 ms ramp from 3.9 % down to 0 steps a hair below 0 on its way.
    constexpr double rate = 384000.0;
    CorvaneAudioProcessor processor;
    auto* warmth = processor.parameterState.getParameter ("warmth");
    // The 3.9 is a plain percentage and has to be normalised before it is set. It is set before
    // prepareToPlay, ahead of any audio.
    warmth->setValueNotifyingHost (warmth->convertTo0to1 (3.9f));
    processor.prepareToPlay (rate, 4096);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        // Four blocks, 16384 samples, run at the old value first. The 30 ms ramp lasts 11520
        // samples at this rate, so from here it spans two whole blocks and ends within the third,
        // leaving the last block to run at rest.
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
