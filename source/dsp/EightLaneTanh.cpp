/*
 * Joins two four-lane groups into one register for a single SLEEF tanh, then splits the result
 * again.
 */
#include "EightLaneTanh.h"

#include <immintrin.h>
#include <sleef.h>

namespace corvane
{
void eightLaneTanh (__m128 low, __m128 high, __m128& lowResult, __m128& highResult) noexcept
{
    const __m256 result = Sleef_tanhf8_u35 (_mm256_set_m128 (high, low));
    lowResult = _mm256_castps256_ps128 (result);
    highResult = _mm256_extractf128_ps (result, 1);
}
} // namespace corvane
