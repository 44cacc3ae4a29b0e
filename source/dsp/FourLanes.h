#pragma once

// Four single-precision lanes, each computed with exactly the operations, in the order, that the
// scalar code would perform on it. The fast path holds them in an SSE register and uses SLEEF's
// SSE functions, and for two groups' tanh its eight-lane AVX2 function where the processor has
// it; the portable path, chosen on processors other than x86-64 or by defining
// CORVANE_PORTABLE_DSP to 1, holds them in an array and uses SLEEF's scalar functions.

#if ! defined (CORVANE_PORTABLE_DSP)
 #if defined (__x86_64__) || defined (_M_X64)
  #define CORVANE_PORTABLE_DSP 0
 #else
  #define CORVANE_PORTABLE_DSP 1
 #endif
#endif

#include <sleef.h>

#include <cmath>

#if ! CORVANE_PORTABLE_DSP
 #include "EightLaneTanh.h"

 #include <emmintrin.h>
#endif

namespace corvane
{
constexpr int numLanes = 4;

#if ! CORVANE_PORTABLE_DSP

struct FourLanes
{
    __m128 v;
};

/** Two groups of lanes, which some functions take in one call. */
struct EightLanes
{
    FourLanes low, high;
};

/** Which lanes an operation changes: all bits set in a lane that does. */
struct LaneMask
{
    __m128 bits;
};

inline FourLanes lanesOf (float value) noexcept { return { _mm_set1_ps (value) }; }
inline FourLanes lanesOf (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
inline FourLanes loadLanes (const float* source) noexcept { return { _mm_loadu_ps (source) }; }
inline void storeLanes (float* destination, FourLanes x) noexcept { _mm_storeu_ps (destination, x.v); }
inline float firstLane (FourLanes x) noexcept { return _mm_cvtss_f32 (x.v); }

inline FourLanes operator+ (FourLanes a, FourLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline FourLanes operator- (FourLanes a, FourLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline FourLanes operator* (FourLanes a, FourLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline FourLanes operator/ (FourLanes a, FourLanes b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

/** Lane by lane: b where a is NaN, as _mm_max_ps and _mm_min_ps give it. */
inline FourLanes lanesMax (FourLanes a, FourLanes b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
inline FourLanes lanesMin (FourLanes a, FourLanes b) noexcept { return { _mm_min_ps (a.v, b.v) }; }

inline LaneMask maskOf (bool a, bool b, bool c, bool d) noexcept
{
    const auto bits = [] (bool on) { return on ? -1 : 0; };
    return { _mm_castsi128_ps (_mm_setr_epi32 (bits (a), bits (b), bits (c), bits (d))) };
}

inline LaneMask lanesLess (FourLanes a, FourLanes b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline LaneMask lanesEqual (FourLanes a, FourLanes b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }

/** ifSet in the lanes of the mask, otherwise in the rest. */
inline FourLanes select (LaneMask mask, FourLanes ifSet, FourLanes otherwise) noexcept
{
    return { _mm_or_ps (_mm_and_ps (mask.bits, ifSet.v), _mm_andnot_ps (mask.bits, otherwise.v)) };
}

/** (low[0], low[1], high[0], high[1]). */
inline FourLanes loadPairs (const float* low, const float* high) noexcept
{
    const __m128 lowPair = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (low));
    return { _mm_loadh_pi (lowPair, reinterpret_cast<const __m64*> (high)) };
}

/** Stores lanes 0 and 1 to low[0] and low[1], lanes 2 and 3 to high[0] and high[1]. */
inline void storePairs (float* low, float* high, FourLanes x) noexcept
{
    _mm_storel_pi (reinterpret_cast<__m64*> (low), x.v);
    _mm_storeh_pi (reinterpret_cast<__m64*> (high), x.v);
}

/** (a[0], a[1], b[0], b[1]) and (x[2], x[3], x[2], x[3]). */
inline FourLanes lowHalves (FourLanes a, FourLanes b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
inline FourLanes highHalfTwice (FourLanes x) noexcept { return { _mm_movehl_ps (x.v, x.v) }; }

/** Stores lane 0 to first and lane 1 to second. */
inline void storeFirstTwoLanes (float* first, float* second, FourLanes x) noexcept
{
    _mm_store_ss (first, x.v);
    _mm_store_ss (second, _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (1, 1, 1, 1)));
}

/** (x[0], x[0], x[2], x[2]) and (x[1], x[1], x[3], x[3]). */
inline FourLanes evenLanesTwice (FourLanes x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (2, 2, 0, 0)) }; }
inline FourLanes oddLanesTwice (FourLanes x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (3, 3, 1, 1)) }; }

/** (a[i0], a[i1], b[i2], b[i3]). */
template <int i0, int i1, int i2, int i3>
inline FourLanes pickLanes (FourLanes a, FourLanes b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (i3, i2, i1, i0)) }; }

/** (first[0], rest[1], rest[2], rest[3]). */
inline FourLanes withFirstLaneOf (FourLanes first, FourLanes rest) noexcept { return { _mm_move_ss (rest.v, first.v) }; }

/** (x[3], x[3], x[3], x[3]). */
inline FourLanes lastLaneEverywhere (FourLanes x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (3, 3, 3, 3)) }; }

/** Lane k: the sum of lanes 0 to k, added as y = x + (0, x[0], x[1], x[2]), then
    y + (0, 0, y[0], y[1]). */
inline FourLanes runningSums (FourLanes x) noexcept
{
    const __m128 y = _mm_add_ps (x.v, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (x.v), 4)));
    return { _mm_add_ps (y, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (y), 8))) };
}

inline FourLanes lanesTanh (FourLanes x) noexcept { return { Sleef_tanhf4_u35 (x.v) }; }
inline FourLanes lanesTan (FourLanes x) noexcept { return { Sleef_tanf4_u35 (x.v) }; }
inline FourLanes lanesExp2 (FourLanes x) noexcept { return { Sleef_exp2f4_u35 (x.v) }; }
inline FourLanes lanesLog2 (FourLanes x) noexcept { return { Sleef_log2f4_u35 (x.v) }; }
inline FourLanes lanesCos (FourLanes x) noexcept { return { Sleef_cosf4_u35 (x.v) }; }

/** Whether the eight-lane code compiled for AVX2 and FMA runs, and gives each lane what the
    four-lane code gives it: where the processor has both, SLEEF's dispatchers take the FMA variant
    of each of its functions, one algorithm for four lanes and eight. */
extern const bool eightLaneCodeMatchesFour;

inline EightLanes lanesTanh (EightLanes x) noexcept
{
    if (! eightLaneCodeMatchesFour)
        return { lanesTanh (x.low), lanesTanh (x.high) };

    EightLanes result;
    eightLaneTanh (x.low.v, x.high.v, result.low.v, result.high.v);
    return result;
}

/** Four 32-bit integer lanes: ring positions. */
struct FourIndices
{
    __m128i v;
};

inline FourIndices indicesOf (int value) noexcept { return { _mm_set1_epi32 (value) }; }
inline FourIndices indicesOf (int a, int b, int c, int d) noexcept { return { _mm_setr_epi32 (a, b, c, d) }; }
inline void storeIndices (int* destination, FourIndices x) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination), x.v); }
inline int firstIndex (FourIndices x) noexcept { return _mm_cvtsi128_si32 (x.v); }

inline FourIndices operator+ (FourIndices a, FourIndices b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
inline FourIndices operator& (FourIndices a, FourIndices b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }
inline bool allLanesEqual (FourIndices a, FourIndices b) noexcept { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (a.v, b.v)) == 0xffff; }

/** Lane by lane: toward zero, as a cast to int gives it, and back. */
inline FourIndices truncatedLanes (FourLanes x) noexcept { return { _mm_cvttps_epi32 (x.v) }; }
inline FourLanes lanesOf (FourIndices x) noexcept { return { _mm_cvtepi32_ps (x.v) }; }

/** Lane by lane: the sign bit cleared, as std::abs does. */
inline FourLanes lanesAbs (FourLanes x) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v) }; }

inline bool anyLane (LaneMask mask) noexcept { return _mm_movemask_ps (mask.bits) != 0; }
inline bool allLanes (LaneMask mask) noexcept { return _mm_movemask_ps (mask.bits) == 0xf; }

#else

struct FourLanes
{
    float v[numLanes];
};

/** Two groups of lanes, which some functions take in one call. */
struct EightLanes
{
    FourLanes low, high;
};

struct LaneMask
{
    bool on[numLanes];
};

namespace lanes_detail
{
template <typename Function>
FourLanes eachLane (Function&& function) noexcept
{
    FourLanes result;

    for (int k = 0; k < numLanes; ++k)
        result.v[k] = function (k);

    return result;
}
} // namespace lanes_detail

inline FourLanes lanesOf (float value) noexcept { return { { value, value, value, value } }; }
inline FourLanes lanesOf (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline FourLanes loadLanes (const float* source) noexcept { return { { source[0], source[1], source[2], source[3] } }; }

inline void storeLanes (float* destination, FourLanes x) noexcept
{
    for (int k = 0; k < numLanes; ++k)
        destination[k] = x.v[k];
}

inline float firstLane (FourLanes x) noexcept { return x.v[0]; }

inline FourLanes operator+ (FourLanes a, FourLanes b) noexcept { return lanes_detail::eachLane ([&] (int k) { return a.v[k] + b.v[k]; }); }
inline FourLanes operator- (FourLanes a, FourLanes b) noexcept { return lanes_detail::eachLane ([&] (int k) { return a.v[k] - b.v[k]; }); }
inline FourLanes operator* (FourLanes a, FourLanes b) noexcept { return lanes_detail::eachLane ([&] (int k) { return a.v[k] * b.v[k]; }); }
inline FourLanes operator/ (FourLanes a, FourLanes b) noexcept { return lanes_detail::eachLane ([&] (int k) { return a.v[k] / b.v[k]; }); }

/** Lane by lane: b where a is NaN, as the SSE instructions give it. */
inline FourLanes lanesMax (FourLanes a, FourLanes b) noexcept { return lanes_detail::eachLane ([&] (int k) { return a.v[k] > b.v[k] ? a.v[k] : b.v[k]; }); }
inline FourLanes lanesMin (FourLanes a, FourLanes b) noexcept { return lanes_detail::eachLane ([&] (int k) { return a.v[k] < b.v[k] ? a.v[k] : b.v[k]; }); }

inline LaneMask maskOf (bool a, bool b, bool c, bool d) noexcept { return { { a, b, c, d } }; }
inline LaneMask lanesLess (FourLanes a, FourLanes b) noexcept { return { { a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3] } }; }
/** Lane by lane: false where either is NaN, as _mm_cmpeq_ps gives it. */
inline LaneMask lanesEqual (FourLanes a, FourLanes b) noexcept
{
    const auto equal = [&] (int k) { return a.v[k] <= b.v[k] && a.v[k] >= b.v[k]; };
    return { { equal (0), equal (1), equal (2), equal (3) } };
}

inline FourLanes select (LaneMask mask, FourLanes ifSet, FourLanes otherwise) noexcept
{
    return lanes_detail::eachLane ([&] (int k) { return mask.on[k] ? ifSet.v[k] : otherwise.v[k]; });
}

inline FourLanes loadPairs (const float* low, const float* high) noexcept { return { { low[0], low[1], high[0], high[1] } }; }

inline void storePairs (float* low, float* high, FourLanes x) noexcept
{
    low[0] = x.v[0];
    low[1] = x.v[1];
    high[0] = x.v[2];
    high[1] = x.v[3];
}

inline FourLanes lowHalves (FourLanes a, FourLanes b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
inline FourLanes highHalfTwice (FourLanes x) noexcept { return { { x.v[2], x.v[3], x.v[2], x.v[3] } }; }

inline void storeFirstTwoLanes (float* first, float* second, FourLanes x) noexcept
{
    *first = x.v[0];
    *second = x.v[1];
}

inline FourLanes evenLanesTwice (FourLanes x) noexcept { return { { x.v[0], x.v[0], x.v[2], x.v[2] } }; }
inline FourLanes oddLanesTwice (FourLanes x) noexcept { return { { x.v[1], x.v[1], x.v[3], x.v[3] } }; }

template <int i0, int i1, int i2, int i3>
inline FourLanes pickLanes (FourLanes a, FourLanes b) noexcept { return { { a.v[i0], a.v[i1], b.v[i2], b.v[i3] } }; }

inline FourLanes withFirstLaneOf (FourLanes first, FourLanes rest) noexcept { return { { first.v[0], rest.v[1], rest.v[2], rest.v[3] } }; }

inline FourLanes lastLaneEverywhere (FourLanes x) noexcept { return lanesOf (x.v[3]); }

inline FourLanes runningSums (FourLanes x) noexcept
{
    const FourLanes y = x + FourLanes { { 0.0f, x.v[0], x.v[1], x.v[2] } };
    return y + FourLanes { { 0.0f, 0.0f, y.v[0], y.v[1] } };
}

inline FourLanes lanesTanh (FourLanes x) noexcept { return lanes_detail::eachLane ([&] (int k) { return Sleef_tanhf_u35 (x.v[k]); }); }
inline FourLanes lanesTan (FourLanes x) noexcept { return lanes_detail::eachLane ([&] (int k) { return Sleef_tanf_u35 (x.v[k]); }); }
inline FourLanes lanesExp2 (FourLanes x) noexcept { return lanes_detail::eachLane ([&] (int k) { return Sleef_exp2f_u35 (x.v[k]); }); }
inline FourLanes lanesLog2 (FourLanes x) noexcept { return lanes_detail::eachLane ([&] (int k) { return Sleef_log2f_u35 (x.v[k]); }); }
inline FourLanes lanesCos (FourLanes x) noexcept { return lanes_detail::eachLane ([&] (int k) { return Sleef_cosf_u35 (x.v[k]); }); }

inline EightLanes lanesTanh (EightLanes x) noexcept { return { lanesTanh (x.low), lanesTanh (x.high) }; }

struct FourIndices
{
    int v[numLanes];
};

inline FourIndices indicesOf (int value) noexcept { return { { value, value, value, value } }; }
inline FourIndices indicesOf (int a, int b, int c, int d) noexcept { return { { a, b, c, d } }; }

inline void storeIndices (int* destination, FourIndices x) noexcept
{
    for (int k = 0; k < numLanes; ++k)
        destination[k] = x.v[k];
}

inline int firstIndex (FourIndices x) noexcept { return x.v[0]; }

inline FourIndices operator+ (FourIndices a, FourIndices b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
inline FourIndices operator& (FourIndices a, FourIndices b) noexcept { return { { a.v[0] & b.v[0], a.v[1] & b.v[1], a.v[2] & b.v[2], a.v[3] & b.v[3] } }; }
inline bool allLanesEqual (FourIndices a, FourIndices b) noexcept { return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3]; }

inline FourIndices truncatedLanes (FourLanes x) noexcept { return { { (int) x.v[0], (int) x.v[1], (int) x.v[2], (int) x.v[3] } }; }
inline FourLanes lanesOf (FourIndices x) noexcept { return lanes_detail::eachLane ([&] (int k) { return (float) x.v[k]; }); }

inline FourLanes lanesAbs (FourLanes x) noexcept { return lanes_detail::eachLane ([&] (int k) { return std::abs (x.v[k]); }); }

inline bool anyLane (LaneMask mask) noexcept { return mask.on[0] || mask.on[1] || mask.on[2] || mask.on[3]; }
inline bool allLanes (LaneMask mask) noexcept { return mask.on[0] && mask.on[1] && mask.on[2] && mask.on[3]; }

#endif

/** log2 (10) / 20: a level in decibels times this is the gain's power of two. */
constexpr float octavesPerDecibel = 0.16609640474436813f;

/** Lane by lane: the gain of a level in decibels, 2^(dB log2 (10) / 20), which is cheaper than
    10^(dB / 20) and within a few units in the last place of it. */
inline FourLanes lanesGainFromDecibels (FourLanes decibels) noexcept { return lanesExp2 (decibels * lanesOf (octavesPerDecibel)); }
} // namespace corvane
