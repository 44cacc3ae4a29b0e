#include "AudioTestHelpers.h"
#include "DirectEvaluation.h"
#include "WarmthProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
using namespace corvane::testing;

constexpr double sampleRate = 48000.0;

float ratioForCents (float cents) { return std::exp2 (cents / 1200.0f); }

/** Runs a signal through both voices of a fresh engine: channel 0 at ratio 0, channel 1 at ratio 1. */
juce::AudioBuffer<float> shift (const juce::AudioBuffer<float>& input, float ratio0, float ratio1)
{
    auto engine = std::make_unique<CorvaneDetuneEngine>();
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        engine->pushInput (input.getSample (0, i), input.getSample (1, i));
        output.setSample (0, i, engine->shiftedSample (0, ratio0));
        output.setSample (1, i, engine->shiftedSample (1, ratio1));
        engine->advance();
    }

    return output;
}

TEST (DetuneEngine, TurnsAnIndexIntoCentsThroughTheTable)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, 0.0f }, { 1.0f, 1.8f }, { 2.0f, 4.5f }, { 3.0f, 9.5f }, { 4.0f, 19.0f },
        { 0.5f, 0.9f }, { 2.25f, 5.75f }, { 3.5f, 14.25f }, { 3.999f, 18.9905f },
        { -1.0f, 0.0f }, { 4.5f, 19.0f }, { 7.0f, 19.0f },
    };

    for (const auto& [index, cents] : cases)
        EXPECT_FLOAT_EQ (CorvaneDetuneEngine::centsForIndex (index), cents) << "index " << index;

    // Four at a time, each exactly as one at a time.
    static_assert (std::size (cases) % corvane::numLanes == 0);
    for (size_t i = 0; i < std::size (cases); i += corvane::numLanes)
    {
        float fourAtOnce[corvane::numLanes];
        corvane::storeLanes (fourAtOnce, CorvaneDetuneEngine::centsForIndex (corvane::lanesOf (cases[i].first, cases[i + 1].first,
                                                                                              cases[i + 2].first, cases[i + 3].first)));
        for (size_t k = 0; k < corvane::numLanes; ++k)
            EXPECT_EQ (fourAtOnce[k], CorvaneDetuneEngine::centsForIndex (cases[i + k].first)) << "index " << cases[i + k].first;
    }
}

TEST (DetuneEngine, ShiftsASteadyToneByTheTableAmounts)
{
    // Measured between two rising crossings one sweep cycle apart, where the crossfade's phase
    // wobble is back where it started. The sweep phase is a single-precision sum, and its step,
    // a / 2048, rounds to the phase's resolution: near 1 that is half of 2^-24, which moves the
    // mean shift by up to 2^-25 / (a / 2048) of itself. A 1500 Hz tone repeats every 32 samples,
    // so the two taps, 1024 samples apart, read it in phase. For other tones the mixture of two
    // taps out of phase gains a whole number of turns per cycle, which puts the mean within half
    // a turn per cycle, a rate / 4096 Hz, of the shift.
    for (const double tone : { 1500.0, 997.0 })
    {
        for (const float cents : { 1.8f, 4.5f, 9.5f, 19.0f })
        {
            const float down = ratioForCents (-cents), up = ratioForCents (cents);
            const auto cycleDown = (int) std::ceil (2048.0 / (1.0 - down));
            const auto cycleUp = (int) std::ceil (2048.0 / (up - 1.0));
            const int start = 4096;
            const auto input = sineSignal (2, start + std::max (cycleDown, cycleUp) + 400, tone, sampleRate, 0.8f);
            const auto output = shift (input, down, up);

            for (const auto& [channel, ratio, cycle] : { std::tuple { 0, down, cycleDown }, std::tuple { 1, up, cycleUp } })
            {
                const auto crossings = risingZeroCrossings (output, channel, start, start + cycle + 200);
                ASSERT_GT (crossings.size(), 2u);

                const double cycleEnd = crossings[0] + cycle;
                const auto last = std::min_element (crossings.begin(), crossings.end(), [cycleEnd] (double a, double b)
                                                    { return std::abs (a - cycleEnd) < std::abs (b - cycleEnd); });
                const double frequency = (double) (last - crossings.begin()) / (*last - crossings[0]) * sampleRate;
                const double deviation = std::abs (1.0 - ratio);
                const double phaseResolution = cents * std::ldexp (1.0, -25) * 2048.0 / deviation;
                const double halfTurnPerCycle = juce::exactlyEqual (tone, 1500.0) ? 0.0 : 1200.0 * std::log2 (1.0 + deviation * sampleRate / 4096.0 / tone);
                const double tolerance = phaseResolution + halfTurnPerCycle + 0.005;

                EXPECT_NEAR (1200.0 * std::log2 (frequency / tone), channel == 0 ? -cents : cents, tolerance)
                    << tone << " Hz, channel " << channel << " at " << cents << " cents";
            }
        }
    }
}

TEST (DetuneEngine, WithoutShiftDelaysByExactly1088Samples)
{
    // abs (1 - ratio) below 1e-7 counts as no shift; 1 - 2^-24 lies below, 1 + 2^-23 above.
    const auto input = noiseSignal (2, 6000, 0.9f);
    const float belowThreshold = 1.0f - std::ldexp (1.0f, -24);
    const float aboveThreshold = 1.0f + std::ldexp (1.0f, -23);

    for (const float ratio : { 1.0f, belowThreshold })
    {
        const auto output = shift (input, ratio, ratio);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), delayedSample (input, c, i, 1088)) << "ratio " << ratio << " channel " << c << " sample " << i;
    }

    const auto shifted = shift (input, aboveThreshold, aboveThreshold);
    int unchanged = 0;

    for (int i = 2200; i < input.getNumSamples(); ++i)
        unchanged += juce::exactlyEqual (shifted.getSample (0, i), delayedSample (input, 0, i, 1088)) ? 1 : 0;

    EXPECT_LT (unchanged, 100) << "a ratio of 1 + 2^-23 shifts";
}

TEST (DetuneEngine, SweepsThroughItsPhaseWrapsWithoutAJump)
{
    // A 100 Hz sine moves by at most 2 pi 100 / 48000 times the ratio per sample; a tap that jumped
    // back with any weight would add a step far larger than that.
    const float down = ratioForCents (-19.0f), up = ratioForCents (19.0f);
    const auto length = 4096 + 2 * (int) std::ceil (2048.0 / (1.0 - down));
    const auto output = shift (sineSignal (2, length, 100.0, sampleRate, 1.0f), down, up);
    const double slope = juce::MathConstants<double>::twoPi * 100.0 / sampleRate;

    for (const auto& [channel, ratio] : { std::pair { 0, down }, std::pair { 1, up } })
    {
        float largestStep = 0.0f;

        for (int i = 4096; i < length; ++i)
            largestStep = std::max (largestStep, std::abs (output.getSample (channel, i) - output.getSample (channel, i - 1)));

        EXPECT_LT (largestStep, slope * ratio * 1.01) << "channel " << channel;
    }
}

TEST (DetuneEngine, MatchesTheDirectEvaluationBitForBit)
{
    // Ratios that glide, stop shifting and shift again, in both directions, channel by channel.
    const auto input = musicLikeSignal (2, 60000, sampleRate);
    auto engine = std::make_unique<CorvaneDetuneEngine>();
    auto direct = std::make_unique<DirectDetuneEngine<PluginMaths>>();
    int differences = 0;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float cents = i < 20000 ? 19.0f * (float) i / 20000.0f : (i < 30000 ? 0.0f : 9.5f);
        const float down = ratioForCents (-cents), up = ratioForCents (cents);

        engine->pushInput (input.getSample (0, i), input.getSample (1, i));
        direct->pushInput (input.getSample (0, i), input.getSample (1, i));
        const float expectedLeft = direct->shiftedSample (0, down), expectedRight = direct->shiftedSample (1, up);
        differences += juce::exactlyEqual (engine->shiftedSample (0, down), expectedLeft) ? 0 : 1;
        differences += juce::exactlyEqual (engine->shiftedSample (1, up), expectedRight) ? 0 : 1;
        engine->advance();
        direct->advance();
    }

    EXPECT_EQ (differences, 0);
}

TEST (DetuneEngine, HannWeightsSumToExactlyOneForEveryCosine)
{
    // The crossfade leaves out the division by the weights' sum; every float in [-1, 1] is tried.
    using namespace corvane;
    const FourLanes half = lanesOf (0.5f), one = lanesOf (1.0f);
    std::int64_t groupsWithAnotherSum = 0;

    for (const std::uint32_t sign : { 0u, 0x80000000u })
    {
        for (std::uint32_t bits = 0; bits <= 0x3f800000u; bits += numLanes)
        {
            float cosines[numLanes];

            for (int k = 0; k < numLanes; ++k)
            {
                const std::uint32_t cosineBits = std::min (bits + (std::uint32_t) k, 0x3f800000u) | sign;
                std::memcpy (&cosines[k], &cosineBits, sizeof (float));
            }

            const FourLanes cosine = loadLanes (cosines);
            groupsWithAnotherSum += allLanes (lanesEqual ((half - half * cosine) + (half + half * cosine), one)) ? 0 : 1;
        }
    }

    EXPECT_EQ (groupsWithAnotherSum, 0);
}

TEST (DetuneEngine, ShiftsChunksAsTheDirectEvaluationDoesSampleBySample)
{
    // Chunks of every length up to the largest, so that groups of four start anywhere in the ring
    // and chunks end inside a group; runs longer than the ring, so that taps read across its end;
    // large deviations, whose sweeps wrap within a group; ratios that cross the no-shift limit
    // from one sample to the next; a step half-way between two points of the grid of the phases
    // in [1/16, 1/8). Each case runs with a ratio per sample, and again with one ratio per chunk
    // wherever all its samples share it.
    struct Case
    {
        const char* name;
        int channels, length;
        std::function<std::pair<float, float> (int)> ratios;
    };

    const float belowLimit = 1.0f - std::ldexp (1.0f, -24), aboveLimit = 1.0f + std::ldexp (1.0f, -23);
    const float mixedRatios[] { 1.0f, belowLimit, aboveLimit, ratioForCents (-19.0f), ratioForCents (4.5f) };
    const auto glide = [] (int i) { const float cents = 19.0f * std::min (1.0f, (float) i / 20000.0f); return std::pair { ratioForCents (-cents), ratioForCents (cents) }; };
    const auto mixed = [&] (int i) { return std::pair { mixedRatios[(i * 7 + i / 5) % 5], mixedRatios[(i * 3 + i / 7) % 5] }; };
    // A deviation of 26265 2^-17 steps the phase by 13132.5 times the spacing 2^-27 of that grid:
    // a phase at an odd multiple of the spacing takes the step rounded up, one at an even multiple
    // rounded down.
    const float halfWayDeviation = 26265.0f * std::ldexp (1.0f, -17);

    const Case cases[] = {
        { "19 cents", 2, 40000, [] (int) { return std::pair { ratioForCents (-19.0f), ratioForCents (19.0f) }; } },
        { "gliding from no shift", 2, 40000, glide },
        { "gliding from no shift, mono", 1, 40000, glide },
        { "wide sweeps", 2, 30000, [] (int) { return std::pair { 0.8f, 1.25f }; } },
        { "across the no-shift limit", 2, 20000, mixed },
        { "across the no-shift limit, mono", 1, 20000, mixed },
        { "no shift", 2, 20000, [&] (int i) { return std::pair { 1.0f, i % 2 == 0 ? 1.0f : belowLimit }; } },
        { "a step half-way between grid points", 2, 60000, [&] (int) { return std::pair { 1.0f - halfWayDeviation, 1.0f + halfWayDeviation }; } },
    };

    constexpr int chunkLength = CorvaneDetuneEngine::chunkLength;

    for (const auto& c : cases)
    {
        for (const bool steadyChunks : { false, true })
        {
            const auto input = musicLikeSignal (2, c.length, sampleRate);
            auto engine = std::make_unique<CorvaneDetuneEngine>();
            auto direct = std::make_unique<DirectDetuneEngine<PluginMaths>>();
            juce::AudioBuffer<float> output (input);
            int differences = 0;

            for (int start = 0, chunk = 0; start < c.length; ++chunk)
            {
                const int length = std::min ({ chunk % 3 == 0 ? chunkLength : 1 + (chunk * 37) % chunkLength, c.length - start });
                float downRatios[chunkLength], upRatios[chunkLength];

                for (int i = 0; i < length; ++i)
                    std::tie (downRatios[i], upRatios[i]) = c.ratios (start + i);

                float* channels[] { output.getWritePointer (0) + start, output.getWritePointer (1) + start };
                const float* const ratios[] { downRatios, upRatios };
                const auto holds = [&] (const float* chunkRatios) { return std::all_of (chunkRatios, chunkRatios + length, [&] (float r) { return juce::exactlyEqual (r, chunkRatios[0]); }); };

                if (steadyChunks && holds (downRatios) && holds (upRatios))
                    engine->shiftChunk (channels, { downRatios[0], upRatios[0] }, c.channels, length);
                else
                    engine->shiftChunk (channels, ratios, c.channels, length);

                for (int i = 0; i < length; ++i)
                {
                    const float left = input.getSample (0, start + i);
                    direct->pushInput (left, c.channels == 2 ? input.getSample (1, start + i) : left);
                    differences += juce::exactlyEqual (output.getSample (0, start + i), direct->shiftedSample (0, downRatios[i])) ? 0 : 1;

                    if (c.channels == 2)
                        differences += juce::exactlyEqual (output.getSample (1, start + i), direct->shiftedSample (1, upRatios[i])) ? 0 : 1;

                    direct->advance();
                }

                start += length;
            }

            EXPECT_EQ (differences, 0) << c.name << (steadyChunks ? ", steady chunks" : "");
        }
    }
}
} // namespace
