#pragma once

#include <cstdint>

namespace corvane::render
{
/** Converts samples from -1..1 to integers of a bit depth exactly: scaled by 2^(bits-1), rounded to
    the nearest step and clamped, so that a sample read from an integer file of that depth comes
    back as the same integer. With dither, triangular (TPDF) noise of one step's width either way
    is added before rounding, from a fixed seed. */
class SampleQuantiser
{
public:
    SampleQuantiser (int bitsPerSample, bool dither);

    /** The sample as an integer of the bit depth, in the top bits of 32 ("left-justified"). */
    std::int32_t toLeftJustified (float sample) noexcept;

    /** How many samples so far lay beyond full scale (-1 to 1) and were clipped to it. */
    std::int64_t clippedSamples() const noexcept { return clipped; }

private:
    double nextUniform() noexcept;

    double scale, lowest, highest;
    int shift;
    bool dither;
    std::uint32_t randomState = 0x9e3779b9u;
    std::int64_t clipped = 0;
};
} // namespace corvane::render
