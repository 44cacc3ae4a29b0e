#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::picture
{
/** An opaque image of warm paper: a tone that darkens from lightTone in the middle towards
    darkTone at the corners, with soft mottling, scattered fibres and fine grain. The same seed
    always gives the same paper. */
juce::Image createPaperTexture (int width, int height, juce::Colour lightTone, juce::Colour darkTone, uint32_t seed);

/** Adds fine luminance grain of the given strength (in 8-bit steps) to every pixel. */
void addGrain (juce::Image& image, float strength, uint32_t seed);
} // namespace corvane::picture
