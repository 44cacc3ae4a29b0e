#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::test
{
/** Paints a component and its children into an image over an opaque background. */
inline juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::white)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

/** The largest difference between the red, green and blue channels of two colours. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** The mean colour of an area of an image. */
inline juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area)
{
    double red = 0, green = 0, blue = 0;
    const auto count = (double) area.getWidth() * area.getHeight();

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            red += pixel.getRed();
            green += pixel.getGreen();
            blue += pixel.getBlue();
        }
    }

    return juce::Colour ((juce::uint8) juce::roundToInt (red / count), (juce::uint8) juce::roundToInt (green / count),
                         (juce::uint8) juce::roundToInt (blue / count));
}

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (colourDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (false) << " is not within "
                                         << tolerance << " of " << expected.toDisplayString (false);
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, juce::Point<int> at, juce::Colour expected, int tolerance)
{
    return colourNear (image.getPixelAt (at.x, at.y), expected, tolerance) << " at " << at.toString();
}

/** The point at a distance from a centre in a direction given clockwise from 12 o'clock. */
inline juce::Point<int> pointAt (juce::Point<float> centre, float radius, float angleInDegrees)
{
    return centre.getPointOnCircumference (radius, juce::degreesToRadians (angleInDegrees)).toInt();
}
} // namespace corvane::test
