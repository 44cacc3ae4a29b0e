// The built bundle processing audio as a host runs it: loaded through JUCE's VST3 hosting,
// parameters and the host's bypass set through the host's parameters.

#include "BypassSwitchSteps.h"
#include "PluginLoader.h"

#include <gtest/gtest.h>

namespace
{
// Runs the built plug-in on a repeatable signal and compares its output with the input delayed by
// the latency, or with that of a second instance fed the same samples. A test loads its instances,
// checks them for null, sets parameters where it needs them and prepares before the first block,
// since parameters and preparation shape all that follows. The signal then goes through in place,
// block by block, and a callback may change parameters between blocks. Instances keep their state
// from block to block, so each test loads its own.
constexpr int latency = 1094;
constexpr int blockSize = 512;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed load is
// therefore recorded but still returns null, and the caller must check before using the result.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate)
{
    juce::String error;
    auto plugin = corvane::hosting::loadBundle (corvane::hosting::builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// The value is normalised, 0 to 1, not in the parameter's own units. A failed ASSERT here leaves
// only this helper, so the calling test runs on with the parameter unset.
void setHostParameter (juce::AudioPluginInstance& plugin, const char* name, float normalisedValue)
{
    auto* parameter = corvane::hosting::findParameter (plugin, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalisedValue);
}

// The fixed seed makes every call of one length return the same samples. The second channel has
// twice the sine frequency and its own noise, so swapped or mixed channels show up. The peak stays
// within 0.3 + 0.05 = 0.35.
juce::AudioBuffer<float> testSignal (int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (c, i, 0.3f * std::sin (0.031f * (float) i * (float) (c + 1)) + 0.1f * (random.nextFloat() - 0.5f));

    return signal;
}

// Index 1093 still gives silence, and index 1094 gives the first input sample.
float delayed (const juce::AudioBuffer<float>& signal, int channel, int index)
{
    return index >= latency ? signal.getSample (channel, index - latency) : 0.0f;
}

/** Processes the signal in blocks of the given length; beforeBlock may change parameters. */
juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                  const std::function<void (int block)>& beforeBlock = [] (int) {},
                                  int blockLength = blockSize)
{
    // processBlock overwrites its buffer, so the work is done on a copy and the caller's input
    // stays usable for the comparison.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockLength)
    {
        beforeBlock (start / blockLength);
        // The last block is shortened when the length is no multiple of blockLength.
        const int numSamples = std::min (blockLength, output.getNumSamples() - start);
        // This buffer refers to the output's own memory from start onwards, so the processed
        // samples land there without copying back.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, numSamples);
        plugin.processBlock (block, midi);
    }

    return output;
}

/** Two instances at detune 5, warmth 40 %, dry/wet 70 %, the second on the given layout. */
std::pair<std::unique_ptr<juce::AudioPluginInstance>, std::unique_ptr<juce::AudioPluginInstance>>
    loadDetunedPair (const juce::AudioChannelSet& secondLayout)
{
    auto first = loadPlugin (48000.0);
    auto second = loadPlugin (48000.0);

    // Both pointers are null on failure, so callers need to check only one of them.
    if (first == nullptr || second == nullptr)
        return {};

    // The layout must be chosen before prepareToPlay, which sets the instance up for its channels.
    EXPECT_TRUE (second->setBusesLayout ({ { secondLayout }, { secondLayout } }));

    for (auto* plugin : { first.get(), second.get() })
    {
        setHostParameter (*plugin, "Detune", 1.0f);
        setHostParameter (*plugin, "Warmth", 0.4f);
        setHostParameter (*plugin, "Dry Wet", 0.7f);
        plugin->prepareToPlay (48000.0, blockSize);
    }

    return { std::move (first), std::move (second) };
}

TEST (HostedProcessing, ReportsALatencyOf1094SamplesAtEveryRate)
{
    auto plugin = loadPlugin (48000.0);
    ASSERT_NE (plugin, nullptr);

    // The latency is fixed in samples, not in time: 1094 samples last 136.75 ms at 8 kHz but about
    // 5.7 ms at 192 kHz.
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        plugin->prepareToPlay (rate, blockSize);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << rate;
        plugin->releaseResources();
    }
}

TEST (HostedProcessing, AtTheDefaultSettingsPassesTheInputDelayedByTheLatency)
{
    auto plugin = loadPlugin (48000.0);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    const auto input = testSignal (blockSize * 12);
    const auto output = process (*plugin, input);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float expected = delayed (input, c, i);
            // The tolerance scales with the expected sample: at 0.3 it is 3e-8, about one float
            // step, and at 0 it is 0, so the first 1094 samples must be exactly silent.
            ASSERT_NEAR (output.getSample (c, i), expected, 1.0e-7f * std::abs (expected)) << "channel " << c << ", sample " << i;
        }
    }

    plugin->releaseResources();
}

TEST (HostedProcessing, TogglingTheHostsBypassKeepsEverySampleInTime)
{
    // Two instances at detune 5, warmth 100, mix 50; one is bypassed now and then. Bypassed
    // blocks are the input delayed by the reported latency; all others equal the other instance's,
    // but for the first 5 ms after each switch, which fade from one to the other.
    constexpr int fadeLength = 240;
    auto toggled = loadPlugin (48000.0);
    auto reference = loadPlugin (48000.0);
    ASSERT_NE (toggled, nullptr);
    ASSERT_NE (reference, nullptr);

    for (auto* plugin : { toggled.get(), reference.get() })
    {
        setHostParameter (*plugin, "Detune", 1.0f);
        setHostParameter (*plugin, "Warmth", 1.0f);
        setHostParameter (*plugin, "Dry Wet", 0.5f);
        plugin->prepareToPlay (48000.0, blockSize);
    }

    // Switches fall at blocks 6, 10, 14 and 15. The first bypass lasts 2048 samples, longer than
    // the latency, and the second 512, shorter than it.
    const auto isBypassed = [] (int block) { return (block >= 6 && block < 10) || block == 14; };
    const auto input = testSignal (blockSize * 20);
    const auto expected = process (*reference, input);
    const auto output = process (*toggled, input, [&] (int block) { setHostParameter (*toggled, "Bypass", isBypassed (block) ? 1.0f : 0.0f); });

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto block = i / blockSize;
            const bool bypassed = isBypassed (block);
            const float dry = delayed (input, c, i), processed = expected.getSample (c, i);

            // Only a block whose state differs from the one before may fade, for example samples
            // 3072 to 3311 at the start of block 6. Block 0 is compared with block -1, which
            // counts as not bypassed.
            if (i % blockSize < fadeLength && bypassed != isBypassed (block - 1))
            {
                // Any blend of the two signals lies between them, so the bounds hold whatever the
                // fade's curve.
                ASSERT_GE (output.getSample (c, i), std::min (dry, processed) - 1.0e-6f) << "channel " << c << ", sample " << i;
                ASSERT_LE (output.getSample (c, i), std::max (dry, processed) + 1.0e-6f) << "channel " << c << ", sample " << i;
            }
            else
            {
                // Exact equality after a bypass means the processing must have kept its history
                // running meanwhile, or it would come back out of step with the reference.
                ASSERT_EQ (output.getSample (c, i), bypassed ? dry : processed) << "channel " << c << ", sample " << i << (bypassed ? " (bypassed)" : "");
            }
        }
    }

    for (auto* plugin : { toggled.get(), reference.get() })
        plugin->releaseResources();
}

TEST (HostedProcessing, SwitchingTheHostsBypassStepsNoFurtherThanTheSignalDoes)
{
    auto plugin = loadPlugin (48000.0);
    ASSERT_NE (plugin, nullptr);
    setHostParameter (*plugin, "Detune", 1.0f);
    plugin->prepareToPlay (48000.0, blockSize);

    juce::MidiBuffer midi;
    // The callback sets the bypass before each block and processes in the caller's own channel
    // memory, so the helper sees the output in place.
    const auto steps = corvane::testing::bypassSwitchSteps ([&] (float* const* channels, int numSamples, bool bypassed)
                                                            {
                                                                setHostParameter (*plugin, "Bypass", bypassed ? 1.0f : 0.0f);
                                                                juce::AudioBuffer<float> block (channels, 2, numSamples);
                                                                plugin->processBlock (block, midi);
                                                            });

    // The limit is relative: with a steady step of 0.1, a switch must stay below 0.125. As the
    // comparison is strict, a wholly silent output fails too.
    EXPECT_LT (steps.entering, 1.25f * steps.steady) << "steady " << steps.steady;
    EXPECT_LT (steps.leaving, 1.25f * steps.steady) << "steady " << steps.steady;
    EXPECT_EQ (plugin->getLatencySamples(), latency);
    plugin->releaseResources();
}

TEST (HostedProcessing, ABlockLongerThanThePreparedMaximumSoundsAsBlocksOfThatSize)
{
    // Hosts must not send such blocks; one that does gets the same audio, and nothing is
    // written past the plug-in's buffers.
    auto [reference, overlong] = loadDetunedPair (juce::AudioChannelSet::stereo());
    ASSERT_NE (overlong, nullptr);

    const auto input = testSignal (blockSize * 12);
    const auto expected = process (*reference, input);
    // The 6144 samples arrive as blocks of 2560, 2560 and 1024, each longer than the 512 prepared
    // for.
    const auto output = process (*overlong, input, [] (int) {}, blockSize * 5);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST (HostedProcessing, InMonoGivesTheLeftVoiceOfStereo)
{
    // The left output of stereo is the left input, delayed by the latency and pitched down (the
    // chain's tests hold it to the direct evaluation); in mono the one channel is exactly that.
    auto [stereo, mono] = loadDetunedPair (juce::AudioChannelSet::mono());
    ASSERT_NE (mono, nullptr);
    // A refused layout is only recorded in loadDetunedPair, so this stops the test before a mono
    // buffer reaches a stereo instance.
    ASSERT_EQ (mono->getTotalNumInputChannels(), 1);
    ASSERT_EQ (mono->getLatencySamples(), latency);

    const auto stereoInput = testSignal (blockSize * 12);
    juce::AudioBuffer<float> monoInput (1, stereoInput.getNumSamples());
    monoInput.copyFrom (0, 0, stereoInput, 0, 0, stereoInput.getNumSamples());

    const auto expected = process (*stereo, stereoInput);
    const auto output = process (*mono, monoInput);

    float difference = 0.0f, fromRightVoice = 0.0f;

    for (int i = 0; i < monoInput.getNumSamples(); ++i)
    {
        difference = std::max (difference, std::abs (output.getSample (0, i) - expected.getSample (0, i)));
        fromRightVoice = std::max (fromRightVoice, std::abs (output.getSample (0, i) - expected.getSample (1, i)));
    }

    EXPECT_LE (difference, 1.0e-6f);
    // The mono output must also differ clearly from the right channel; otherwise silence, or two
    // equal voices, would satisfy the check above.
    EXPECT_GT (fromRightVoice, 0.01f);
}
} // namespace
