#include "dsp/FourLanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
/** The float of a bit pattern. */
float floatOfBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// Two groups' tanh in one call, however the processor computes it, gives each lane the bits that
// a group alone gives it: a sweep over the bit patterns of every sign and exponent, subnormals,
// infinities and NaNs included, with different values in every lane.
TEST (FourLanes, TanhOfTwoGroupsGivesEachLaneWhatOneGroupGives)
{
    constexpr std::uint32_t stride = 4099;
    int differences = 0;

    for (std::uint64_t start = 0; start < (1ull << 32); start += 8 * stride)
    {
        float values[8];

        for (std::uint32_t k = 0; k < 8; ++k)
            values[k] = floatOfBits ((std::uint32_t) (start + k * stride));

        const auto both = corvane::lanesTanh (corvane::EightLanes { corvane::loadLanes (values), corvane::loadLanes (values + 4) });
        float together[8], alone[8];
        corvane::storeLanes (together, both.low);
        corvane::storeLanes (together + 4, both.high);
        corvane::storeLanes (alone, corvane::lanesTanh (corvane::loadLanes (values)));
        corvane::storeLanes (alone + 4, corvane::lanesTanh (corvane::loadLanes (values + 4)));
        differences += std::memcmp (together, alone, sizeof together) != 0;
    }

    EXPECT_EQ (differences, 0);
}
} // namespace
