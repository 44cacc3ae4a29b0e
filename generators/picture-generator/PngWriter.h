#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::picture
{
/** Writes an image as a PNG with 8-bit RGBA samples (colour type 6), not interlaced, holding only
    the IHDR, IDAT and IEND chunks, with every pixel's alpha at 255.
    The image is expected to be opaque; its alpha channel is not read. */
void writeOpaqueRgbaPng (const juce::Image& image, juce::OutputStream& out);
} // namespace corvane::picture
