/*
 * Scales each sample in double precision, optionally adds the difference of two draws from a
 * xorshift generator, then rounds, clamps and shifts it to the top of a 32-bit word. The
 * generator's state and the clip count carry over between calls, so with dither the order of
 * samples affects the result.
 */
#include "SampleQuantiser.h"

#include <cmath>

namespace corvane::render
{
SampleQuantiser::SampleQuantiser (int bitsPerSample, bool ditherIn)
    : scale (std::ldexp (1.0, bitsPerSample - 1)),
      lowest (-scale),
      highest (scale - 1.0),
      shift (32 - bitsPerSample),
      dither (ditherIn)
{
}

double SampleQuantiser::nextUniform() noexcept
{
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return randomState * (1.0 / 4294967296.0);
}

std::int32_t SampleQuantiser::toLeftJustified (float sample) noexcept
{
    auto value = (double) sample * scale;
    clipped += std::abs (sample) > 1.0f;

    if (dither)
        value += nextUniform() - nextUniform();

    // NaN becomes 0. At 16 bits, 1.0 scales to 32768 and is held at 32767, while -1.0 gives -32768
    // exactly.
    const auto rounded = std::isnan (value) ? 0.0 : std::fmin (highest, std::fmax (lowest, std::floor (value + 0.5)));
    return (std::int32_t) ((std::uint32_t) (std::int32_t) rounded << shift);
}
} // namespace corvane::render
