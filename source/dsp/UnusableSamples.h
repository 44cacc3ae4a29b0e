#pragma once

// Input samples that no audio holds, taken as silence before they reach any state: NaN, the
// infinities, and magnitudes of 2^100 (about 600 dB above full scale) or more, whose sums and
// gains in the chain could overflow to infinity and leave NaN in its filters. The test is on the
// bits, which no floating-point mode (flushing subnormals, finite-only arithmetic) changes; every
// other sample stays bit for bit.

#include "FourLanes.h"

#include <cstdint>
#include <cstring>

#if ! CORVANE_PORTABLE_DSP
 #include <emmintrin.h>
#endif

namespace corvane
{
namespace unusable_detail
{
constexpr std::uint32_t magnitudeBits = 0x7fffffff;
constexpr std::uint32_t unusableMagnitudeBits = 0x71800000; // 2^100
} // namespace unusable_detail

inline bool isUsableSample (float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & unusable_detail::magnitudeBits) < unusable_detail::unusableMagnitudeBits;
}

/** Replaces every unusable sample by +0. */
inline void zeroUnusableSamples (float* samples, int numSamples) noexcept
{
    int i = 0;

   #if ! CORVANE_PORTABLE_DSP
    const auto magnitude = _mm_set1_epi32 ((int) unusable_detail::magnitudeBits);
    const auto unusable = _mm_set1_epi32 ((int) unusable_detail::unusableMagnitudeBits);

    for (; i + numLanes <= numSamples; i += numLanes)
    {
        auto* lanes = reinterpret_cast<__m128i*> (samples + i);
        const auto bits = _mm_loadu_si128 (lanes);
        const auto usable = _mm_cmplt_epi32 (_mm_and_si128 (bits, magnitude), unusable);
        _mm_storeu_si128 (lanes, _mm_and_si128 (bits, usable));
    }
   #endif

    for (; i < numSamples; ++i)
        samples[i] = isUsableSample (samples[i]) ? samples[i] : 0.0f;
}
} // namespace corvane
