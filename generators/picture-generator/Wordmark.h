#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::picture
{
/** The centre lines of the letters "CORVANE" in a geometric sans-serif, to be stroked with
    round caps. The letters are capHeight high and the word is centred on centre. */
juce::Path createWordmarkStrokes (juce::Point<float> centre, float capHeight);

/** The width, in units of the cap height, that createWordmarkStrokes spans. */
float wordmarkWidthInCapHeights();
} // namespace corvane::picture
