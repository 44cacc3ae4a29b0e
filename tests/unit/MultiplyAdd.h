#pragma once

namespace corvane::test
{
/** a * b + c as the build compiles it, in a file compiled for a processor with fused
    multiply-add (on x86-64, for AVX2 and FMA as the eight-lane tanh is): call it only where
    processorCanFuse() says so. */
float multiplyAdd (float a, float b, float c) noexcept;

inline bool processorCanFuse() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("fma");
#else
    return true;
#endif
}
} // namespace corvane::test
