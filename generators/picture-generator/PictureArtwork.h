#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::picture
{
constexpr int pictureWidth = 1449;
constexpr int pictureHeight = 1086;

/** Paints the editor's background picture, an opaque pictureWidth × pictureHeight image.
    The artwork is laid out in the editor's 507 × 380 pixel space and scaled up: torn warm paper
    over a dark board, an enamel badge with the wordmark at the top centre, a cloud in the middle
    around the warmth control, the stem under it that carries the detune scale, and plain paper in
    the top corners where the knobs sit. */
juce::Image paintPicture();
} // namespace corvane::picture
