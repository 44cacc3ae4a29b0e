#pragma once

// The sample rates Corvane runs at. Every format refuses a rate outside this range (and one that
// is not a number), so that no buffer, ring or filter is ever sized or tuned for one.

namespace corvane
{
constexpr double lowestSupportedSampleRate = 8000.0;
constexpr double highestSupportedSampleRate = 768000.0;

/** False for NaN, the infinities and every rate outside the range. */
constexpr bool isSupportedSampleRate (double sampleRate) noexcept
{
    return sampleRate >= lowestSupportedSampleRate && sampleRate <= highestSupportedSampleRate;
}

/** The supported rate nearest to this one, and the lowest for NaN: for code that sizes or tunes
    something by a rate, which stays bounded whatever rate it is handed. */
constexpr double nearestSupportedSampleRate (double sampleRate) noexcept
{
    if (sampleRate > highestSupportedSampleRate)
        return highestSupportedSampleRate;

    return sampleRate >= lowestSupportedSampleRate ? sampleRate : lowestSupportedSampleRate;
}
} // namespace corvane
