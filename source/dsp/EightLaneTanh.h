#pragma once

// SLEEF's eight-lane tanh, compiled for AVX2 and FMA apart from the rest of the DSP: this header
// declares it alone, so that its file includes no inline function that others compile for any
// processor.

#include <xmmintrin.h>

namespace corvane
{
/** The tanh of eight lanes, low's and high's, in one call; only where the processor has AVX2 and
    FMA. */
void eightLaneTanh (__m128 low, __m128 high, __m128& lowResult, __m128& highResult) noexcept;
} // namespace corvane
