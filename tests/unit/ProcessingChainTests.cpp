#include "AudioTestHelpers.h"
#include "BypassSwitchSteps.h"
#include "DirectEvaluation.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
using namespace corvane::testing;

constexpr int latency = 1094;

/** A processor with the given settings, prepared. */
std::unique_ptr<CorvaneAudioProcessor> preparedProcessor (Settings settings, double rate, int maximumBlockSize)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    applySettings (*processor, settings);
    processor->prepareToPlay (rate, maximumBlockSize);
    return processor;
}

/** Runs the input through the processor in blocks; beforeBlock may change parameters. */
juce::AudioBuffer<float> run (CorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                              const std::function<void (int start)>& beforeBlock = [] (int) {})
{
    juce::MidiBuffer midi;
    return processInBlocks (input, blockSizes, [&] (auto& block, int start)
                            {
                                beforeBlock (start);
                                processor.processBlock (block, midi);
                            });
}

TEST (ProcessingChain, ReportsItsLatencyAndKeepsTheDryPathAlignedAtEveryRate)
{
    // At mix 0 the output is the dry path alone, while the detune engine and the warmth stage
    // still run. One processor, prepared again for every case, starts from silence each time.
    auto processor = preparedProcessor ({ 5.0f, 100.0f, 0.0f, 0.0f }, 48000.0, 512);

    for (const double rate : allSampleRates)
    {
        for (const int blockSize : { 1, 160, 512 })
        {
            processor->prepareToPlay (rate, 512);
            ASSERT_EQ (processor->getLatencySamples(), latency) << rate;

            const auto input = musicLikeSignal (2, 3000, rate);
            const auto output = run (*processor, input, { blockSize });

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), delayedSample (input, c, i, latency))
                        << rate << " Hz, blocks of " << blockSize << ", channel " << c << ", sample " << i;
        }
    }
}

TEST (ProcessingChain, WithoutDetuneAndWarmthIsTheDelayedInputTimesTheMixAndOutputGains)
{
    struct Case
    {
        float mix, output, gain, tolerance;
    };

    // At mix 100 the dry gain is cos of the single-precision quarter turn, about -4.4e-8.
    const Case cases[] = {
        { 100.0f, 0.0f, 1.0f, 1.0e-7f },
        { 50.0f, 0.0f, 1.4142135f, 2.0e-7f },
        { 0.0f, 0.0f, 1.0f, 0.0f },
        { 100.0f, 12.0f, 3.98107171f, 3.0e-7f },
        { 100.0f, -24.0f, 0.0630957344f, 3.0e-7f },
    };

    for (const auto& c : cases)
    {
        auto processor = preparedProcessor ({ 1.0f, 0.0f, c.mix, c.output }, 48000.0, 512);
        const auto input = musicLikeSignal (2, 4000, 48000.0);
        const auto output = run (*processor, input, { 512 });

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float expected = c.gain * delayedSample (input, ch, i, latency);
                ASSERT_NEAR (output.getSample (ch, i), expected, c.tolerance * std::abs (expected))
                    << "mix " << c.mix << ", output " << c.output << " dB, sample " << i;
            }
        }
    }
}

TEST (ProcessingChain, RampsMixAndOutputLinearlyOverTwentyMilliseconds)
{
    // With the input constant the output follows the gains: a straight line from the old to the
    // new level that arrives on the ramp's last sample and stays there.
    for (const auto& [rate, rampLength] : { std::pair { 8000.0, 160 }, std::pair { 44100.0, 882 }, std::pair { 48000.0, 960 },
                                            std::pair { 96000.0, 1920 }, std::pair { 192000.0, 3840 } })
    {
        for (const auto& [id, newValue] : { std::pair { "mix", 50.0f }, std::pair { "output", -6.0f } })
        {
            auto processor = preparedProcessor ({}, rate, 512);
            const int change = 512 * ((latency + 600) / 512 + 1);
            juce::AudioBuffer<float> input (1, change + rampLength + 600);
            juce::FloatVectorOperations::fill (input.getWritePointer (0), 0.5f, input.getNumSamples());

            const auto output = run (*processor, input, { 512 }, [&, changedId = id, value = newValue] (int start)
                                     {
                                         if (start == change)
                                             setParameter (*processor, changedId, value);
                                     });

            const auto at = [&] (int offset) { return output.getSample (0, change + offset); };
            const float settled = at (rampLength - 1);

            EXPECT_FLOAT_EQ (at (-1), 0.5f) << id << " at " << rate;
            EXPECT_NE (at (rampLength - 2), settled) << id << " at " << rate;
            EXPECT_NEAR (settled, id == std::string ("mix") ? 0.5f * 1.4142135f : 0.5f * 0.5011872f, 1.0e-6f);

            // The last step lands on the target exactly, taking up the rounding gathered on the way.
            for (int j = 1; j < rampLength - 2; ++j)
                ASSERT_NEAR (at (j + 1) - 2.0f * at (j) + at (j - 1), 0.0f, 1.0e-6f) << id << " at " << rate << ", step " << j;

            for (int j = rampLength; j < input.getNumSamples() - change; ++j)
                ASSERT_EQ (at (j), settled) << id << " at " << rate << ", step " << j;
        }
    }
}

TEST (ProcessingChain, GlidesTheDetuneWithAFourteenMillisecondTimeConstant)
{
    // A 1500 Hz tone at 48 kHz repeats every 32 samples, so the engine's taps, 1024 samples apart,
    // read it in phase and the right voice is a clean tone at the momentary pitch, measured over
    // four periods. After a jump from detune 1 to 5 the index covers 1 - 1/e of its way in 14 ms,
    // and the pitch passes the table's entries on the way.
    constexpr double rate = 48000.0, tone = 1500.0, timeConstant = 0.014;
    constexpr int change = 4800, warmthLatency = 6;
    auto processor = preparedProcessor ({}, rate, 480);
    const auto input = sineSignal (2, change + 24000, tone, rate, 0.5f);
    const auto output = run (*processor, input, { 480 }, [&] (int start)
                             {
                                 if (start == change)
                                     setParameter (*processor, "detune", 5.0f);
                             });

    // Each crossing is the middle of the four periods around it; between crossings the pitch is
    // interpolated.
    const auto crossings = risingZeroCrossings (output, 1, change - 960, output.getNumSamples());
    const auto centsAt = [&] (double secondsAfterChange)
    {
        const double position = change + warmthLatency + secondsAfterChange * rate;
        const auto k = (size_t) (std::upper_bound (crossings.begin(), crossings.end(), position) - crossings.begin());
        const auto centsAround = [&] (size_t middle) { return 1200.0 * std::log2 (4.0 * rate / (crossings[middle + 2] - crossings[middle - 2]) / tone); };
        const double fraction = (position - crossings[k - 1]) / (crossings[k] - crossings[k - 1]);
        return centsAround (k - 1) + (centsAround (k) - centsAround (k - 1)) * fraction;
    };

    EXPECT_NEAR (centsAt (-0.005), 0.0, 0.005);

    // The index reaches 1, 2 and 3 when 1/4, 1/2 and 3/4 of the way remain.
    constexpr float table[] { 0.0f, 1.8f, 4.5f, 9.5f, 19.0f };
    for (int index = 1; index < 4; ++index)
    {
        const double reached = -timeConstant * std::log (1.0 - index / 4.0);
        EXPECT_LT (centsAt (reached - 0.001), table[index]) << "index " << index;
        EXPECT_GT (centsAt (reached + 0.001), table[index]) << "index " << index;
    }

    const double indexAfterTimeConstant = 4.0 * (1.0 - std::exp (-1.0));
    EXPECT_NEAR (centsAt (timeConstant), CorvaneDetuneEngine::centsForIndex ((float) indexAfterTimeConstant), 0.05);
    EXPECT_NEAR (centsAt (0.4), 19.0, 0.05);
}

TEST (ProcessingChain, ProcessesLongBlocksAsPreparedSizeBlocksAndAnyBlockSizeAlike)
{
    // A detune glide, a mix ramp and the warmth ramp after preparation run across the blocks. A
    // block longer than the prepared maximum gives exactly what its prepared-size pieces give.
    // Other block sizes agree closely, not bit for bit: the framework's oversampler flushes its
    // tiny filter states at the end of every block.
    const auto input = musicLikeSignal (2, 24000, 48000.0);
    const auto outputFor = [&] (const std::vector<int>& blockSizes)
    {
        auto processor = preparedProcessor ({ 1.0f, 60.0f, 100.0f, -3.0f }, 48000.0, 256);
        setParameter (*processor, "detune", 4.0f);
        setParameter (*processor, "mix", 30.0f);
        return run (*processor, input, blockSizes);
    };

    const std::vector<int> longBlocks { 1000, 4096, 300, 256, 7 };
    std::vector<int> pieces;
    while (std::accumulate (pieces.begin(), pieces.end(), 0) < input.getNumSamples())
        for (const int block : longBlocks)
            for (int remaining = block; remaining > 0; remaining -= 256)
                pieces.push_back (std::min (remaining, 256));

    const auto inLongBlocks = outputFor (longBlocks);
    const auto inPieces = outputFor (pieces);
    EXPECT_EQ (countDifferences (inLongBlocks, inPieces), 0);

    const auto inPreparedBlocks = outputFor ({ 256 });
    for (const auto& blockSizes : { std::vector<int> { 1 }, std::vector<int> { 7, 100, 33 } })
        EXPECT_LT (differenceLevel (outputFor (blockSizes), inPreparedBlocks), -140.0) << "first block " << blockSizes.front();
}

TEST (ProcessingChain, GivesAMonoBufferTheLowerVoice)
{
    // The left channel of a stereo buffer is the mono case: dry, lower voice, warmth and gains.
    const Settings settings { 5.0f, 100.0f, 50.0f, -6.0f };
    const auto stereoInput = musicLikeSignal (2, 12000, 48000.0);
    juce::AudioBuffer<float> monoInput (1, stereoInput.getNumSamples());
    monoInput.copyFrom (0, 0, stereoInput, 0, 0, stereoInput.getNumSamples());

    auto stereo = preparedProcessor (settings, 48000.0, 512);
    auto mono = preparedProcessor (settings, 48000.0, 512);
    const auto stereoOutput = run (*stereo, stereoInput, { 512 });
    const auto monoOutput = run (*mono, monoInput, { 512 });

    juce::AudioBuffer<float> leftOfStereo (1, stereoOutput.getNumSamples());
    leftOfStereo.copyFrom (0, 0, stereoOutput, 0, 0, stereoOutput.getNumSamples());
    EXPECT_EQ (countDifferences (monoOutput, leftOfStereo), 0);
}

/** Parameter changes over a run: detune jumps, warmth ramps that settle and that are cut short,
    mix and output moves. */
Settings automatedSettings (int start)
{
    const int segment = start / 4000;
    Settings settings;
    settings.detune = (float) (1 + (segment * 3) % 5);
    settings.warmth = segment % 3 == 0 ? 100.0f : (segment % 3 == 1 ? (float) ((start / 512) % 2) * 60.0f : 25.0f);
    settings.mix = segment % 4 == 3 ? 0.0f : 50.0f + 10.0f * (float) (segment % 4);
    settings.output = segment % 2 == 0 ? 0.0f : -4.5f;
    return settings;
}

TEST (ProcessingChain, MatchesTheDirectEvaluationBitForBit)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            auto processor = std::make_unique<CorvaneAudioProcessor>();
            applySettings (*processor, automatedSettings (0));
            processor->prepareToPlay (rate, 512);

            auto direct = std::make_unique<DirectChain<PluginMaths>>();
            direct->prepare (rate, 512, currentSettings (*processor));

            const auto input = musicLikeSignal (channels, 36000, rate);
            const std::vector<int> blocks { 512, 100, 512, 1, 317 };
            juce::MidiBuffer midi;
            int differences = 0;

            processInBlocks (input, blocks, [&] (auto& block, int start)
                             {
                                 applySettings (*processor, automatedSettings (start));
                                 juce::AudioBuffer<float> expected;
                                 expected.makeCopyOf (block);
                                 direct->process (expected, currentSettings (*processor));
                                 processor->processBlock (block, midi);
                                 differences += countDifferences (block, expected);
                             });

            EXPECT_EQ (differences, 0) << rate << " Hz, " << channels << " channels";
        }
    }
}

TEST (ProcessingChain, StaysWithinMinus120DecibelsOfTheStandardFunctionsAtEverySetting)
{
    // The plug-in's faster functions against the standard single-precision functions, evaluated
    // directly, on music at two levels: at every detune, warmth and mix, and under automation.
    constexpr double rate = 48000.0;
    const auto check = [&] (const juce::AudioBuffer<float>& input, const std::function<Settings (int)>& settingsAt, const juce::String& name)
    {
        auto processor = preparedProcessor (settingsAt (0), rate, 512);
        auto direct = std::make_unique<DirectChain<StandardMaths>>();
        direct->prepare (rate, 512, currentSettings (*processor));
        juce::AudioBuffer<float> reference (input);
        juce::MidiBuffer midi;

        const auto output = processInBlocks (input, { 512 }, [&] (auto& block, int start)
                                             {
                                                 applySettings (*processor, settingsAt (start));
                                                 juce::AudioBuffer<float> expected;
                                                 expected.makeCopyOf (block);
                                                 direct->process (expected, currentSettings (*processor));
                                                 for (int c = 0; c < block.getNumChannels(); ++c)
                                                     reference.copyFrom (c, start, expected, c, 0, block.getNumSamples());
                                                 processor->processBlock (block, midi);
                                             });

        EXPECT_LT (differenceLevel (output, reference), -120.0) << name;
    };

    for (const float level : { 0.5f, 0.03f })
    {
        const auto input = musicLikeSignal (2, 9600, rate, level);

        for (const float detune : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
            for (const float warmth : { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f })
                for (const float mix : { 0.0f, 50.0f, 100.0f })
                    check (input, [=] (int) { return Settings { detune, warmth, mix, 0.0f }; },
                           juce::String ("level ") + juce::String (level) + ", detune " + juce::String (detune)
                               + ", warmth " + juce::String (warmth) + ", mix " + juce::String (mix));
    }

    check (musicLikeSignal (2, 36000, rate), automatedSettings, "automated");
}

TEST (ProcessingChain, WhileBypassedOutputsTheInputDelayedByTheLatencyAndResumesInTime)
{
    // The chain runs on under bypass, so once bypass ends the output is exactly what it would
    // have been without it; a warmth change made during bypass takes effect in time as well.
    // The first 5 ms after each switch fade from one to the other.
    constexpr int fadeLength = 240;
    const Settings settings { 5.0f, 100.0f, 50.0f, -2.0f };
    auto bypassed = preparedProcessor (settings, 48000.0, 512);
    auto reference = preparedProcessor (settings, 48000.0, 512);
    const auto input = musicLikeSignal (2, 512 * 40, 48000.0);
    const auto isBypassed = [] (int block) { return (block >= 5 && block < 12) || block == 20 || (block >= 30 && block < 33); };

    juce::MidiBuffer midi;
    const auto expected = run (*reference, input, { 512 }, [&] (int start)
                               {
                                   if (start == 512 * 8)
                                       setParameter (*reference, "warmth", 40.0f);
                               });
    const auto output = processInBlocks (input, { 512 }, [&] (auto& block, int start)
                                         {
                                             if (start == 512 * 8)
                                                 setParameter (*bypassed, "warmth", 40.0f);

                                             if (isBypassed (start / 512))
                                                 bypassed->processBlockBypassed (block, midi);
                                             else
                                                 bypassed->processBlock (block, midi);
                                         });

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto block = i / 512;
            const float dry = delayedSample (input, c, i, latency), processed = expected.getSample (c, i);
            const auto where = "channel " + std::to_string (c) + ", sample " + std::to_string (i) + (isBypassed (block) ? " (bypassed)" : "");

            if (i % 512 < fadeLength && block > 0 && isBypassed (block) != isBypassed (block - 1))
            {
                ASSERT_GE (output.getSample (c, i), std::min (dry, processed) - 1.0e-6f) << where;
                ASSERT_LE (output.getSample (c, i), std::max (dry, processed) + 1.0e-6f) << where;
            }
            else
            {
                ASSERT_EQ (output.getSample (c, i), isBypassed (block) ? dry : processed) << where;
            }
        }
    }
}

TEST (ProcessingChain, SwitchingBypassStepsNoFurtherThanTheSignalDoes)
{
    // Fully detuned, the wet signal is far from the dry one: a hard switch between them jumps.
    for (const auto& [name, settings] : { std::pair { "detune 5", Settings { 5.0f, 0.0f, 100.0f, 0.0f } },
                                          std::pair { "detune 4, warmth 60, mix 70", Settings { 4.0f, 60.0f, 70.0f, -1.0f } } })
    {
        auto processor = preparedProcessor (settings, 48000.0, 512);
        juce::MidiBuffer midi;
        const auto steps = bypassSwitchSteps ([&] (float* const* channels, int numSamples, bool bypassed)
                                              {
                                                  juce::AudioBuffer<float> block (channels, 2, numSamples);
                                                  bypassed ? processor->processBlockBypassed (block, midi) : processor->processBlock (block, midi);
                                              });

        EXPECT_LT (steps.entering, 1.25f * steps.steady) << name << ": steady " << steps.steady;
        EXPECT_LT (steps.leaving, 1.25f * steps.steady) << name << ": steady " << steps.steady;
    }
}

TEST (ProcessingChain, SilencesBlocksBeforePreparationAndLeavesEmptyBlocksAlone)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);

    auto unprepared = std::make_unique<CorvaneAudioProcessor>();
    auto block = noiseSignal (2, 4096, 0.5f);
    unprepared->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    auto bypassedBlock = noiseSignal (2, 4096, 0.5f);
    unprepared->processBlockBypassed (bypassedBlock, midi);
    EXPECT_EQ (bypassedBlock.getMagnitude (0, bypassedBlock.getNumSamples()), 0.0f);

    auto processor = preparedProcessor ({ 5.0f, 100.0f, 50.0f, 0.0f }, 48000.0, 512);
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 512);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    processor->processBlock (noSamples, midi);
    processor->processBlock (noChannels, midi);
    EXPECT_TRUE (midi.isEmpty());

    // Nothing moved: the chain continues as a fresh one does.
    auto fresh = preparedProcessor ({ 5.0f, 100.0f, 50.0f, 0.0f }, 48000.0, 512);
    const auto input = musicLikeSignal (2, 3000, 48000.0);
    EXPECT_EQ (countDifferences (run (*processor, input, { 512 }), run (*fresh, input, { 512 })), 0);
}
} // namespace
