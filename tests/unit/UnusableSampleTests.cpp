/*
 * Runs a table of floats around the limits through the single-sample check and the in-place
 * zeroing pass, and expects both to agree on which values may stay. Results are compared as raw
 * bits, because a float comparison takes -0.0 for 0.0 and never finds a NaN equal to itself.
 */
#include "dsp/UnusableSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

float fromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

TEST (UnusableSamples, ZeroesNaNInfinityAndHugeMagnitudesAndKeepsEveryOtherSampleBitForBit)
{
    struct Case
    {
        float value;
        bool usable;
    };

    // The limit is 2^100 itself: the nearest float below it has to survive, while 2^100 is already
    // zeroed, with either sign.
    const Case cases[] = {
        { 0.0f, true },
        { -0.0f, true },
        { 0.5f, true },
        { -1.0f, true },
        { fromBits (0x00000001), true }, // the smallest subnormal
        { fromBits (0x807fffff), true },
        { 1.0e30f, true },
        { std::nextafter (0x1p100f, 0.0f), true },
        { -std::nextafter (0x1p100f, 0.0f), true },
        { 0x1p100f, false },
        { -0x1p100f, false },
        { std::numeric_limits<float>::max(), false },
        { std::numeric_limits<float>::infinity(), false },
        { -std::numeric_limits<float>::infinity(), false },
        { std::numeric_limits<float>::quiet_NaN(), false },
        { -std::numeric_limits<float>::quiet_NaN(), false },
        { std::numeric_limits<float>::signaling_NaN(), false },
        { fromBits (0x7f800001), false },
        { fromBits (0xffffffff), false },
    };

    // Every case at every offset from the start of four lanes, and in the scalar tail.
    for (size_t offset = 0; offset < 4; ++offset)
    {
        // The filler shifts the 19 cases, giving 19, 20, 21 and 22 samples, so that groups of four
        // leave 3, 0, 1 and 2 over.
        std::vector<float> samples (offset, 0.25f);

        for (const auto& c : cases)
            samples.push_back (c.value);

        corvane::zeroUnusableSamples (samples.data(), (int) samples.size());

        for (size_t k = 0; k < std::size (cases); ++k)
        {
            const auto& c = cases[k];
            EXPECT_EQ (corvane::isUsableSample (c.value), c.usable) << std::hex << bitsOf (c.value);
            // A zeroed sample has to be +0.0, whose bits are all 0; -0.0 would fail here as
            // 0x80000000.
            EXPECT_EQ (bitsOf (samples[offset + k]), c.usable ? bitsOf (c.value) : 0u) << std::hex << bitsOf (c.value) << " at offset " << offset;
        }
    }
}
} // namespace
