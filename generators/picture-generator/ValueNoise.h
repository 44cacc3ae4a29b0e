#pragma once

#include <cmath>
#include <cstdint>

namespace corvane::picture
{
/** Smooth, repeatable 2-D value noise from -1 to 1: random values on an integer lattice blended
    with a smoothstep. The same seed always gives the same field. */
class ValueNoise
{
public:
    explicit ValueNoise (uint32_t seedToUse) : seed (seedToUse) {}

    float at (float x, float y) const
    {
        const auto left = std::floor (x);
        const auto top = std::floor (y);
        const auto ix = (int32_t) left;
        const auto iy = (int32_t) top;
        const auto fx = smoothstep (x - left);
        const auto fy = smoothstep (y - top);

        const auto upper = mix (lattice (ix, iy), lattice (ix + 1, iy), fx);
        const auto lower = mix (lattice (ix, iy + 1), lattice (ix + 1, iy + 1), fx);
        return mix (upper, lower, fy);
    }

    /** The sum of several octaves, each twice as fine and half as strong as the one before. */
    float fractal (float x, float y, int octaves) const
    {
        float sum = 0.0f, amplitude = 1.0f, total = 0.0f;

        for (int octave = 0; octave < octaves; ++octave)
        {
            sum += amplitude * at (x + 17.3f * (float) octave, y - 11.9f * (float) octave);
            total += amplitude;
            x *= 2.0f;
            y *= 2.0f;
            amplitude *= 0.5f;
        }

        return sum / total;
    }

private:
    static float smoothstep (float t) { return t * t * (3.0f - 2.0f * t); }
    static float mix (float a, float b, float t) { return a + (b - a) * t; }

    float lattice (int32_t x, int32_t y) const
    {
        auto h = seed ^ ((uint32_t) x * 0x8da6b343u) ^ ((uint32_t) y * 0xd8163841u);
        h = (h ^ (h >> 15)) * 0x2c1b3c6du;
        h = (h ^ (h >> 12)) * 0x297a2d39u;
        h ^= h >> 15;
        return (float) (h & 0xffffffu) / (float) 0x7fffff - 1.0f;
    }

    uint32_t seed;
};
} // namespace corvane::picture
