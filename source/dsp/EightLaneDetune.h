#pragma once

// The detune engine's taps for eight consecutive samples at once, compiled for AVX2 and FMA apart
// from the rest of the DSP, without contracting multiplies and adds: this header declares it
// alone, so that its file includes no inline function that others compile for any processor.

#include <cstdint>

namespace corvane
{
/** Shifts numGroups groups of eight consecutive samples of one channel, the first written at
    firstWritePosition of ring, from each sample's deviation from unity ratio and its phase of
    tap A, each lane with the operations of the engine's four-lane groups; only where the
    processor has AVX2 and FMA. */
void shiftEightLaneGroups (const float* ring, std::uint64_t firstWritePosition, const float* deviation, const float* phase,
                           float* output, int numGroups) noexcept;
} // namespace corvane
