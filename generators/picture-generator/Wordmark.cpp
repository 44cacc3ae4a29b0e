/*
 * Builds the word as open pen strokes instead of filled outlines. Each letter function draws in a
 * box w wide and h high with its origin at the top left and y pointing down, and the word table
 * pairs it with a width in cap heights. createWordmarkStrokes scales the letters and sets them
 * side by side; it centres them with wordmarkWidthInCapHeights, which reads the same table and
 * spacing.
 */
#include "Wordmark.h"

namespace corvane::picture
{
namespace
{
constexpr float letterSpacing = 0.3f;

struct Letter
{
    float width;
    void (*addStrokes) (juce::Path&, float w, float h);
};

void letterC (juce::Path& p, float w, float h)
{
    // Angles run clockwise from twelve o'clock: from 144 degrees at the lower right, round the
    // left side, to 396, which is 36 at the upper right. That leaves a 108 degree opening.
    p.addCentredArc (w * 0.5f, h * 0.5f, w * 0.5f, h * 0.5f, 0.0f,
                     juce::MathConstants<float>::pi * 0.8f, juce::MathConstants<float>::pi * 2.2f, true);
}

void letterO (juce::Path& p, float w, float h)
{
    p.addEllipse (0.0f, 0.0f, w, h);
}

void letterR (juce::Path& p, float w, float h)
{
    p.startNewSubPath (0.0f, h);
    p.lineTo (0.0f, 0.0f);
    p.lineTo (w * 0.5f, 0.0f);
    // The control points lie past the box at 1.02 w, but the curve itself reaches only about 0.89
    // w.
    p.cubicTo (w * 1.02f, 0.0f, w * 1.02f, h * 0.52f, w * 0.5f, h * 0.52f);
    p.lineTo (0.0f, h * 0.52f);
    p.startNewSubPath (w * 0.46f, h * 0.52f);
    p.lineTo (w, h);
}

void letterV (juce::Path& p, float w, float h)
{
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (w * 0.5f, h);
    p.lineTo (w, 0.0f);
}

void letterA (juce::Path& p, float w, float h)
{
    p.startNewSubPath (0.0f, h);
    p.lineTo (w * 0.5f, 0.0f);
    p.lineTo (w, h);
    p.startNewSubPath (w * 0.22f, h * 0.64f);
    p.lineTo (w * 0.78f, h * 0.64f);
}

void letterN (juce::Path& p, float w, float h)
{
    p.startNewSubPath (0.0f, h);
    p.lineTo (0.0f, 0.0f);
    p.lineTo (w, h);
    p.lineTo (w, 0.0f);
}

void letterE (juce::Path& p, float w, float h)
{
    p.startNewSubPath (w, 0.0f);
    p.lineTo (0.0f, 0.0f);
    p.lineTo (0.0f, h);
    p.lineTo (w, h);
    p.startNewSubPath (0.0f, h * 0.5f);
    p.lineTo (w * 0.8f, h * 0.5f);
}

const Letter word[] = {
    { 0.80f, letterC }, { 0.94f, letterO }, { 0.70f, letterR }, { 0.84f, letterV },
    { 0.84f, letterA }, { 0.76f, letterN }, { 0.62f, letterE },
};
} // namespace

float wordmarkWidthInCapHeights()
{
    float width = 0.0f;

    for (const auto& letter : word)
        width += letter.width;

    // Spacing goes between letters only: the widths add up to 5.5 and six gaps add 1.8, giving
    // 7.3.
    return width + letterSpacing * (float) (std::size (word) - 1);
}

juce::Path createWordmarkStrokes (juce::Point<float> centre, float capHeight)
{
    juce::Path strokes;
    auto x = centre.x - 0.5f * wordmarkWidthInCapHeights() * capHeight;
    const auto top = centre.y - 0.5f * capHeight;

    for (const auto& letter : word)
    {
        juce::Path glyph;
        letter.addStrokes (glyph, letter.width * capHeight, capHeight);
        strokes.addPath (glyph, juce::AffineTransform::translation (x, top));
        x += (letter.width + letterSpacing) * capHeight;
    }

    return strokes;
}
} // namespace corvane::picture
