/*
 * Renders eight consecutive output samples per step by reading a ring through two taps half a
 * cycle apart, whose delays follow the phase and whose weights cross over as a raised cosine.
 * Phases become cosines first, batch by batch; then each group turns its phases into delays and
 * ring positions and interpolates there. Lanes that barely shift take a plain read at a fixed
 * delay. Nothing is kept between calls: the ring, which must already hold the samples the taps
 * reach, is only read.
 */
#include "EightLaneDetune.h"

#include "Voicing.h"

#include <immintrin.h>
#include <sleef.h>

namespace corvane
{
namespace
{
struct Lanes
{
    __m256 v;
};

Lanes all (float value) noexcept { return { _mm256_set1_ps (value) }; }
Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
Lanes lanesMax (Lanes a, Lanes b) noexcept { return { _mm256_max_ps (a.v, b.v) }; }
Lanes lanesMin (Lanes a, Lanes b) noexcept { return { _mm256_min_ps (a.v, b.v) }; }
__m256 lanesLess (Lanes a, Lanes b) noexcept { return _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS); }
Lanes select (__m256 mask, Lanes ifSet, Lanes otherwise) noexcept { return { _mm256_blendv_ps (otherwise.v, ifSet.v, mask) }; }

// Masking wraps a position correctly only if ringLength is a power of two.
constexpr int ringMask = voicing::ringLength - 1;

[[gnu::always_inline]] inline Lanes readGroupAt (const float* ring, Lanes position) noexcept
{
    const __m256i index = _mm256_cvttps_epi32 (position.v);
    const Lanes f = position - Lanes { _mm256_cvtepi32_ps (index) };
    const int first = _mm256_cvtsi256_si32 (index);
    const __m256i consecutive = _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    Lanes before, at, after;

    // Plain loads need eight neighbouring indices and no wrap: the lowest slot read is first - 1
    // and the highest first + 8, so both must lie inside the ring.
    if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (index, consecutive)) == -1 && first >= 1 && first + 8 < voicing::ringLength)
    {
        before = { _mm256_loadu_ps (ring + first - 1) };
        at = { _mm256_loadu_ps (ring + first) };
        after = { _mm256_loadu_ps (ring + first + 1) };
    }
    else
    {
        // Wraps each index by itself: -1 becomes the last slot, and a position rounded up to
        // ringLength becomes slot 0.
        const __m256i mask = _mm256_set1_epi32 (ringMask), one = _mm256_set1_epi32 (1);
        before = { _mm256_i32gather_ps (ring, _mm256_and_si256 (_mm256_sub_epi32 (index, one), mask), 4) };
        at = { _mm256_i32gather_ps (ring, _mm256_and_si256 (index, mask), 4) };
        after = { _mm256_i32gather_ps (ring, _mm256_and_si256 (_mm256_add_epi32 (index, one), mask), 4) };
    }

    const Lanes half = all (0.5f), unit = all (1.0f);
    // The parabola through three neighbouring samples. For f = 0.25 the weights are -0.09375,
    // 0.9375 and 0.15625, which add up to 1; for f = 0 the middle sample alone counts.
    return before * (f * (f - unit) * half) + at * (unit - f * f) + after * (f * (f + unit) * half);
}

[[gnu::always_inline]] inline Lanes readTapsAt (const float* ring, Lanes writtenAt, __m256 delayGrows, Lanes phase) noexcept
{
    const Lanes sweepPosition = select (delayGrows, phase, all (1.0f) - phase);
    const Lanes delay = lanesMax (all (voicing::shortestClampedDelay),
                                  lanesMin (all (voicing::longestClampedDelay),
                                            all ((float) voicing::shortestTapDelay) + all ((float) voicing::sweepSpan) * sweepPosition));
    const Lanes behind = writtenAt - delay;
    // A tap that falls before slot 0 continues from the ring's end: write position 10 with a delay
    // of 30 gives -20, then ringLength - 20.
    return readGroupAt (ring, select (lanesLess (behind, all (0.0f)), behind + all ((float) voicing::ringLength), behind));
}

[[gnu::always_inline]] inline Lanes shiftedGroup (const float* ring, std::uint64_t firstWritePosition, const float* deviations, const float* phases,
                                                  const float* cosines) noexcept
{
    const Lanes half = all (0.5f);
    const Lanes deviation { _mm256_loadu_ps (deviations) };
    const Lanes phaseA { _mm256_loadu_ps (phases) };
    const Lanes cosineA { _mm256_loadu_ps (cosines) };

    const Lanes unwrappedB = phaseA + half;
    // Truncation takes off a whole turn: a phase A of 0.75 gives 1.25, then 0.25.
    const Lanes phaseB = unwrappedB - Lanes { _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (unwrappedB.v)) };
    // The weights sum to 1. At phase 0, where tap A's delay jumps between the ends of its sweep,
    // its weight is 0 and tap B carries the signal; at 0.25 both weigh a half.
    const Lanes weightA = half - half * cosineA;
    const Lanes weightB = half + half * cosineA;

    const __m256 delayGrows = lanesLess (all (0.0f), deviation);
    // The cast keeps the low 32 bits, enough for the mask, and masking before the conversion to
    // float keeps the numbers small however long the stream has run.
    const __m256i writePositions = _mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 ((int) firstWritePosition),
                                                                       _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)),
                                                     _mm256_set1_epi32 (ringMask));
    const Lanes writtenAt { _mm256_cvtepi32_ps (writePositions) };

    const Lanes tapA = readTapsAt (ring, writtenAt, delayGrows, phaseA);
    const Lanes tapB = readTapsAt (ring, writtenAt, delayGrows, phaseB);
    const Lanes shifted = weightA * tapA + weightB * tapB;

    const Lanes speed { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), deviation.v) };
    const __m256 resting = lanesLess (speed, all (voicing::noShiftDeviation));

    if (_mm256_movemask_ps (resting) == 0)
        return shifted;

    const __m256i restingPositions = _mm256_and_si256 (_mm256_sub_epi32 (writePositions, _mm256_set1_epi32 (voicing::restingDelay)),
                                                       _mm256_set1_epi32 (ringMask));
    // Resting lanes read a single whole-sample position, so neither interpolation nor the
    // crossfade colours them.
    return select (resting, Lanes { _mm256_i32gather_ps (ring, restingPositions, 4) }, shifted);
}
} // namespace

void shiftEightLaneGroups (const float* ring, std::uint64_t firstWritePosition, const float* deviation, const float* phase,
                           float* output, int numGroups) noexcept
{
    // The cosines first, in a loop of their own: the calls would otherwise make the taps' loop
    // keep its values in memory across each one. No template of the standard library here, whose
    // copy compiled for AVX2 the linker could take for everyone's.
    constexpr int groupsAtOnce = 32;

    // 70 groups run as 32, 32 and 6, which bounds the cosine buffer on the stack.
    for (int done = 0; done < numGroups; done += groupsAtOnce)
    {
        const int groups = numGroups - done < groupsAtOnce ? numGroups - done : groupsAtOnce;
        float cosines[8 * groupsAtOnce];

        for (int g = 0; g < groups; ++g)
            _mm256_storeu_ps (cosines + 8 * g, Sleef_cosf8_u35 ((all (6.2831855f) * Lanes { _mm256_loadu_ps (phase + 8 * (done + g)) }).v));

        for (int g = 0; g < groups; ++g)
        {
            const int first = 8 * (done + g);
            _mm256_storeu_ps (output + first, shiftedGroup (ring, firstWritePosition + (std::uint64_t) first, deviation + first, phase + first,
                                                            cosines + 8 * g).v);
        }
    }
}
} // namespace corvane
