#include "AudioTestHelpers.h"
#include "DirectEvaluation.h"
#include "WarmthProcessor.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using namespace corvane::testing;

constexpr int latency = 6;

juce::AudioBuffer<float> processStage (WarmthProcessor& stage, const juce::AudioBuffer<float>& input,
                                       const std::vector<int>& blockSizes, const std::function<float (int start)>& warmthAt)
{
    return processInBlocks (input, blockSizes, [&] (auto& block, int start) { stage.process (block, warmthAt (start)); });
}

TEST (WarmthStage, AtZeroWarmthIsItsInputDelayedBySixSamples)
{
    for (const double rate : allSampleRates)
    {
        for (const int channels : { 1, 2 })
        {
            for (const int blockSize : { 1, 100, 512 })
            {
                WarmthProcessor stage;
                stage.prepare (rate, 512);
                ASSERT_EQ (stage.getLatencySamples(), latency) << rate;

                const auto input = musicLikeSignal (channels, 4000, rate);
                const auto output = processStage (stage, input, { blockSize }, [] (int) { return 0.0f; });

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        ASSERT_EQ (output.getSample (c, i), delayedSample (input, c, i, latency))
                            << rate << " Hz, " << channels << " channels, blocks of " << blockSize << ", sample " << i;
            }
        }
    }
}

TEST (WarmthStage, MatchesTheDirectEvaluationBitForBit)
{
    // Warmth that jumps, ramps, settles, and changes before a ramp has ended, in uneven blocks,
    // some of a few samples.
    const auto warmthAt = [] (int start)
    {
        if (start >= 30000 && start < 36000)
            return (start / 200) % 2 == 0 ? 20.0f : 80.0f;

        constexpr float segments[] { 100.0f, 100.0f, 0.0f, 42.7f, 100.0f };
        return segments[(start / 6000) % 5];
    };

    for (const double rate : allSampleRates)
    {
        for (const int channels : { 1, 2 })
        {
            WarmthProcessor stage;
            DirectWarmthStage<PluginMaths> direct;
            stage.prepare (rate, 480);
            direct.prepare (rate, 480);

            const auto input = musicLikeSignal (channels, 42000, rate);
            const std::vector<int> blocks { 480, 200, 1, 333, 5, 480, 7, 64 };
            const auto output = processStage (stage, input, blocks, warmthAt);
            const auto expected = processInBlocks (input, blocks, [&] (auto& block, int start) { direct.process (block, warmthAt (start)); });

            EXPECT_EQ (countDifferences (output, expected), 0) << rate << " Hz, " << channels << " channels";
        }
    }
}

/** The part of a buffer from one sample to another. */
juce::AudioBuffer<float> samplesBetween (const juce::AudioBuffer<float>& signal, int from, int to)
{
    juce::AudioBuffer<float> part (signal.getNumChannels(), to - from);

    for (int c = 0; c < signal.getNumChannels(); ++c)
        part.copyFrom (c, 0, signal, c, from, to - from);

    return part;
}

TEST (WarmthStage, ComesBackFromZeroWarmthAsIfItHadColouredAllAlong)
{
    // At rest the colouring path stops and catches up when the warmth leaves 0. After rests
    // shorter than its filters' memory (from the start, and for 20 ms) the output is the same
    // as continuous colouring to the bit; after a rest far longer it starts from an older state,
    // which has to have been forgotten by the time the warmth has ramped up to full. Where the
    // path does not rest (192 kHz here), it is continuous colouring throughout. Mono and stereo alike.
    const auto seconds = [] (double rate, double time) { return (int) (time * rate); };

    for (const double rate : { 8000.0, 48000.0, 192000.0 })
    {
        const auto warmthAt = [&] (int start)
        {
            constexpr std::pair<double, float> segments[] { { 0.1, 0.0f }, { 0.2, 60.0f }, { 0.25, 0.0f },
                                                            { 0.35, 100.0f }, { 0.85, 0.0f }, { 1.0, 100.0f } };

            for (const auto& [end, warmth] : segments)
                if (start < seconds (rate, end))
                    return warmth;

            return 100.0f;
        };

        const int longRestEnd = seconds (rate, 0.85), rampedUp = seconds (rate, 0.88);

        for (const auto& [channels, blockSize] : { std::pair { 2, 1 }, std::pair { 2, 64 }, std::pair { 2, 333 }, std::pair { 1, 64 }, std::pair { 1, 333 } })
        {
            const auto input = musicLikeSignal (channels, seconds (rate, 1.0), rate);
            WarmthProcessor stage;
            DirectWarmthStage<PluginMaths> direct;
            stage.prepare (rate, 333);
            direct.prepare (rate, 333);
            ASSERT_LT (stage.getCatchUpSamples(), seconds (rate, 0.4)) << rate << " Hz";
            ASSERT_EQ (stage.restsAtZeroWarmth(), rate < 100000.0) << rate << " Hz";

            const auto output = processStage (stage, input, { blockSize }, warmthAt);
            const auto expected = processInBlocks (input, { blockSize }, [&] (auto& block, int start) { direct.process (block, warmthAt (start)); });

            EXPECT_EQ (countDifferences (samplesBetween (output, 0, longRestEnd), samplesBetween (expected, 0, longRestEnd)), 0)
                << rate << " Hz, " << channels << " channels, blocks of " << blockSize;
            EXPECT_LT (differenceLevel (samplesBetween (output, rampedUp, output.getNumSamples()),
                                        samplesBetween (expected, rampedUp, output.getNumSamples())), -120.0)
                << rate << " Hz, " << channels << " channels, blocks of " << blockSize;

            if (! stage.restsAtZeroWarmth())
            {
                EXPECT_EQ (countDifferences (output, expected), 0) << rate << " Hz, " << channels << " channels, blocks of " << blockSize;
            }
        }
    }
}

TEST (WarmthStage, RestsAtZeroWarmthOnlyWhereCatchingUpFitsAShareOfABlock)
{
    // Catching up runs over the input of some 0.2 s, which long blocks at common rates absorb and
    // short blocks at high rates do not.
    for (const auto& [rate, blockSize, rests] : { std::tuple { 48000.0, 512, true }, std::tuple { 44100.0, 256, true },
                                                  std::tuple { 8000.0, 64, true }, std::tuple { 192000.0, 4096, true },
                                                  std::tuple { 48000.0, 64, false }, std::tuple { 96000.0, 512, false },
                                                  std::tuple { 192000.0, 64, false }, std::tuple { 8000.0, 1, false } })
    {
        WarmthProcessor stage;
        stage.prepare (rate, blockSize);
        EXPECT_EQ (stage.restsAtZeroWarmth(), rests) << rate << " Hz, blocks of " << blockSize;
    }
}

TEST (WarmthStage, StaysWithinMinus120DecibelsOfTheStandardFunctions)
{
    // The plug-in's faster functions against the standard single-precision functions, evaluated
    // directly, at settled warmth amounts and while the warmth ramps.
    const auto settled = [] (float warmth) { return std::function<float (int)> ([warmth] (int) { return warmth; }); };
    const std::vector<std::pair<std::string, std::function<float (int)>>> warmthCases {
        { "0", settled (0.0f) }, { "25", settled (25.0f) }, { "50", settled (50.0f) }, { "75", settled (75.0f) },
        { "100", settled (100.0f) }, { "ramping", [] (int start) { return (float) ((start / 512) % 2) * 100.0f; } },
    };

    for (const double rate : { 8000.0, 48000.0, 192000.0 })
    {
        for (const float level : { 0.5f, 0.03f })
        {
            const auto input = musicLikeSignal (2, 9600, rate, level);

            for (const auto& warmthCase : warmthCases)
            {
                const auto& warmthAt = warmthCase.second;
                WarmthProcessor stage;
                DirectWarmthStage<StandardMaths> direct;
                stage.prepare (rate, 512);
                direct.prepare (rate, 512);

                const auto output = processStage (stage, input, { 512 }, warmthAt);
                const auto reference = processInBlocks (input, { 512 }, [&] (auto& block, int start) { direct.process (block, warmthAt (start)); });

                EXPECT_LT (differenceLevel (output, reference), -120.0) << rate << " Hz, level " << level << ", warmth " << warmthCase.first;
            }
        }
    }
}

/** The response of a trapezoidal one-pole low-pass with its corner at the given frequency. */
std::complex<double> onePoleLowpass (double corner, double frequency, double rate)
{
    const double tau = std::tan (juce::MathConstants<double>::pi * corner / rate);
    const double g = tau / (1.0 + tau);
    const auto z = std::polar (1.0, juce::MathConstants<double>::twoPi * frequency / rate);
    return g + (1.0 - g) * 2.0 * g / (z - 1.0 + 2.0 * g);
}

TEST (WarmthStage, AtFullWarmthPassesASmallSignalWithUnitSaturatorGainAndNoOffset)
{
    // A small signal sees only the saturator's slope at its bias point, normalised to 1, so the
    // stage's gain is that of its filters at full warmth and its trim. A bias left in the signal
    // would show as a step that the 14 Hz high-pass lets through while the warmth ramps up.
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.001f;
    const auto dB = [] (double decibels) { return std::pow (10.0, decibels / 20.0); };

    for (const double frequency : { 100.0, 1000.0, 5000.0 })
    {
        const auto filters = (1.0 - onePoleLowpass (14.0, frequency, rate))
                             * (1.0 - onePoleLowpass (220.0, frequency, rate) + dB (2.2) * onePoleLowpass (220.0, frequency, rate))
                             * (onePoleLowpass (6500.0, frequency, rate) + dB (-2.6) * (1.0 - onePoleLowpass (6500.0, frequency, rate)))
                             * onePoleLowpass (11000.0, frequency, rate);
        const double expectedGain = std::abs (filters) * dB (-0.18);

        WarmthProcessor stage;
        stage.prepare (rate, 512);
        const auto input = sineSignal (2, 48000, frequency, rate, amplitude);
        const auto output = processStage (stage, input, { 512 }, [] (int) { return 100.0f; });

        // Whole periods from 0.5 s on, by correlation with the input tone.
        const int from = 24000, length = (int) (std::floor (23000 * frequency / rate) * rate / frequency);
        double inPhase = 0.0, quadrature = 0.0, peak = 0.0;

        for (int i = 0; i < output.getNumSamples(); ++i)
            peak = std::max (peak, (double) std::abs (output.getSample (0, i)));

        for (int i = from; i < from + length; ++i)
        {
            const double angle = juce::MathConstants<double>::twoPi * frequency * i / rate;
            inPhase += output.getSample (0, i) * std::sin (angle);
            quadrature += output.getSample (0, i) * std::cos (angle);
        }

        const double gain = 2.0 * std::hypot (inPhase, quadrature) / length / amplitude;
        EXPECT_NEAR (gain / expectedGain, 1.0, 0.002) << frequency << " Hz";
        EXPECT_LT (peak, 1.05 * amplitude * std::max (1.0, expectedGain)) << frequency << " Hz";
    }
}

TEST (WarmthStage, AtFullWarmthRemovesAConstantInput)
{
    // The one-pole high-pass settles to within its single-precision resolution, some 1e-5 at 48 kHz.
    for (const double rate : { 8000.0, 48000.0 })
    {
        WarmthProcessor stage;
        stage.prepare (rate, 512);

        juce::AudioBuffer<float> input (2, (int) rate);
        input.clear();
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.5f, input.getNumSamples());

        const auto output = processStage (stage, input, { 512 }, [] (int) { return 100.0f; });

        EXPECT_GT (std::abs (output.getSample (0, (int) (0.005 * rate))), 0.1f) << "the saturated level passes at first";
        EXPECT_LT (output.getMagnitude ((int) (0.8 * rate), (int) (0.2 * rate)), 1.0e-4f) << rate << " Hz";
    }
}

TEST (WarmthStage, RampsItsWarmthOverThirtyMilliseconds)
{
    // After warmth goes from 100 to 0, the blend reaches 0 exactly on the last step of the ramp,
    // from which sample on the output is the delayed input again. Below 8 kHz the stage runs as
    // at 8 kHz.
    for (const auto& [rate, rampLength] : { std::pair { 4000.0, 240 }, std::pair { 8000.0, 240 }, std::pair { 44100.0, 1323 },
                                            std::pair { 48000.0, 1440 }, std::pair { 96000.0, 2880 }, std::pair { 192000.0, 5760 } })
    {
        WarmthProcessor stage;
        stage.prepare (rate, 512);

        const int change = 512 * 14;
        const auto input = noiseSignal (2, change + rampLength + 2000, 0.5f);
        const auto output = processStage (stage, input, { 512 }, [] (int start) { return start < change ? 100.0f : 0.0f; });

        int lastDifference = -1;

        for (int c = 0; c < 2; ++c)
            for (int i = change; i < output.getNumSamples(); ++i)
                if (! juce::exactlyEqual (output.getSample (c, i), delayedSample (input, c, i, latency)))
                    lastDifference = std::max (lastDifference, i);

        EXPECT_EQ (lastDifference - change, rampLength - 2) << rate << " Hz";
    }
}

TEST (WarmthStage, ProcessesLongBlocksAsPiecesAndLeavesBlocksBeforePreparationAlone)
{
    const auto input = musicLikeSignal (2, 5000, 48000.0);
    const auto warmthAt = [] (int start) { return start < 2000 ? 70.0f : 30.0f; };

    WarmthProcessor inPreparedBlocks, inLongBlocks;
    inPreparedBlocks.prepare (48000.0, 100);
    inLongBlocks.prepare (48000.0, 100);
    const auto expected = processStage (inPreparedBlocks, input, { 100 }, warmthAt);
    const auto output = processStage (inLongBlocks, input, { 1000 }, warmthAt);

    EXPECT_EQ (countDifferences (output, expected), 0);

    WarmthProcessor unprepared;
    auto untouched = input;
    unprepared.process (untouched, 100.0f);
    EXPECT_EQ (countDifferences (untouched, input), 0);
}
} // namespace
