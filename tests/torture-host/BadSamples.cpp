/*
 * Overwrites random samples of a block with extreme or non-finite values, and makes the matching
 * copy in which only the non-finite ones are silenced. Huge and subnormal values count as finite
 * in both functions, so they survive the copy and don't move the returned index.
 */
#include "BadSamples.h"

#include <limits>

namespace corvane::torture
{
namespace
{
constexpr float badValues[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                1.0e30f, -1.0e30f, 1.0e-40f, -std::numeric_limits<float>::denorm_min() };

// A quarter of the non-empty blocks are spoiled; a tenth of those, 2.5% overall, are filled with
// one value throughout.
constexpr double blockChance = 0.25, wholeBlockChance = 0.1;
constexpr int mostSingleSamples = 8;

float randomBadValue (Randomness& random) noexcept
{
    return badValues[random.below ((int) std::size (badValues))];
}
} // namespace

int injectBadSamples (juce::AudioBuffer<float>& block, int numChannels, int numSamples, Randomness& random) noexcept
{
    // An empty block must leave here, since a draw below 0 still gives index 0, which it doesn't
    // have.
    if (numSamples == 0 || ! random.chance (blockChance))
        return -1;

    int lastNonFinite = -1;

    const auto spoil = [&] (int channel, int index, float value)
    {
        block.setSample (channel, index, value);

        if (! std::isfinite (value))
            lastNonFinite = std::max (lastNonFinite, index);
    };

    if (random.chance (wholeBlockChance))
    {
        const auto value = randomBadValue (random);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                spoil (c, i, value);
    }
    else
    {
        // Makes 1 to 8 writes. Positions can repeat, and a finite value landing on a non-finite
        // one doesn't lower lastNonFinite.
        for (int k = 1 + random.below (mostSingleSamples); k > 0; --k)
            spoil (random.below (numChannels), random.below (numSamples), randomBadValue (random));
    }

    return lastNonFinite;
}

void copyWithNonFiniteZeroed (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                              int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* from = source.getReadPointer (c);
        auto* to = destination.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            to[i] = std::isfinite (from[i]) ? from[i] : 0.0f;
    }
}
} // namespace corvane::torture
