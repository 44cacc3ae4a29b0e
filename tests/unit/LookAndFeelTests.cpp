/*
 * Renders single sliders through CorvaneLookAndFeel and compares chosen pixels with colours worked
 * out here. A DrawnSlider is set up once, then each call of at() sets a value and gives a fresh
 * image to sample. Most tests look both at a point where the value must put paint and at points
 * where it must not, so a drawing that ignores the value fails. Translucent parts are expected as
 * blends over white, the ground that the images are drawn on.
 */
#include "CorvaneCompactEditor.h"
#include "Pixels.h"

#include <gtest/gtest.h>

namespace
{
using corvane::test::colourDistance;
using corvane::test::pixelNear;
using corvane::test::pointAt;
using corvane::test::render;

const juce::Colour white = juce::Colours::white;

/** A slider drawn by the look-and-feel, laid out as the editor lays out its sliders. */
struct DrawnSlider
{
    DrawnSlider (juce::Slider::SliderStyle style, const juce::String& name, int width, int height, juce::Range<double> range,
                 double interval = 0.0)
    {
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (range, interval);
        slider.setName (name);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setSize (width, height);
    }

    // The slider only points to the look-and-feel, so it lets go while both members are still
    // alive.
    ~DrawnSlider() { slider.setLookAndFeel (nullptr); }

    juce::Image at (double value)
    {
        // The slider itself clamps the value to its range and snaps it to its interval.
        slider.setValue (value, juce::dontSendNotification);
        return render (slider);
    }

    // Declared before the slider so that it is built first and destroyed last.
    CorvaneLookAndFeel lookAndFeel;
    juce::Slider slider;
};

const juce::Range<double> percent { 0.0, 100.0 };
const juce::Range<double> detuneSteps { 1.0, 5.0 };

DrawnSlider flameSlider()
{
    // The braces build the result in place. A slider cannot be copied, and its pointer to the
    // look-and-feel beside it must stay valid.
    return { juce::Slider::LinearVertical, "warmth", 45, 88, percent, 0.1 };
}

DrawnSlider scaleSlider()
{
    return { juce::Slider::LinearVertical, {}, 72, 137, detuneSteps, 1.0 };
}

// The warmth slider's drawing area is its bounds less the thumb radius of 8 at each end:
// x 0, y 8, 45 × 72, so the flame spans y 37 to 68 around x 22.5.
constexpr float flameTop = 37.0f, flameBottom = 68.0f;
// At 50 the fill reaches up to y 68 - 31 / 2 = 52.5, so y 60 is coloured and y 48 is not yet. The
// first point lies on the track behind the flame, the second to the right of it.
const juce::Point<int> lowInFlame { 22, 60 }, highInFlame { 27, 48 };

juce::Colour flameGradientAt (juce::Point<int> pixel)
{
    // Measured at the pixel's centre: y 60 gives (60.5 - 37) / 31, about 0.76 of the way from the
    // top colour to the bottom one.
    const auto t = ((float) pixel.y + 0.5f - flameTop) / (flameBottom - flameTop);
    return juce::Colour (0xffffd04a).interpolatedWith (juce::Colour (0xffef4770), t);
}

juce::Colour emptyFlameAt (juce::Point<int> pixel)
{
    // The order of the blends matters: the track, columns 20 to 24, lies under the translucent
    // empty flame.
    const auto onTrack = pixel.x >= 20 && pixel.x < 25;
    const auto behind = onTrack ? white.overlaidWith (juce::Colour (0x442d2119)) : white;
    return behind.overlaidWith (juce::Colour (0x55372a22));
}

TEST (LookAndFeel, FillsTheFlameFromItsBottomUpToTheValue)
{
    struct Case
    {
        double warmth;
        bool lowColoured, highColoured;
    };

    const Case cases[] = {
        { 0.0, false, false },
        { 50.0, true, false },
        { 100.0, true, true },
    };

    auto flame = flameSlider();

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("warmth " + juce::String (c.warmth).toStdString());
        const auto image = flame.at (c.warmth);

        for (const auto& [pixel, coloured] : { std::pair { lowInFlame, c.lowColoured }, std::pair { highInFlame, c.highColoured } })
            EXPECT_TRUE (pixelNear (image, pixel, coloured ? flameGradientAt (pixel) : emptyFlameAt (pixel), 6));
    }
}

TEST (LookAndFeel, PutsTheFlameBarThumbAtTheThumbPosition)
{
    // The thumb travels the whole drawing area of 72 pixels, not just the flame's 31: its y is 80
    // - 0.72 × warmth.
    auto flame = flameSlider();
    const juce::Colour bar { 0xff24a8aa };

    EXPECT_TRUE (pixelNear (flame.at (0.0), { 22, 79 }, bar, 4));  // the area's bottom edge, y 80
    EXPECT_TRUE (pixelNear (flame.at (50.0), { 17, 44 }, bar, 4)); // half-way, y 44
}

TEST (LookAndFeel, PutsTheScaleThumbOnEachOfTheFiveSteps)
{
    // Higher steps lie higher up: step 5 is at y 8, step 4 at 8 + 30.25, rounded to 38, and step 1
    // at 129.
    auto scale = scaleSlider();

    // The thumb travels the drawing area y 8 to 129 around x 0.52 × 72.
    const auto thumbAt = [] (int step) { return juce::Point<int> (37, juce::roundToInt (8.0f + 121.0f * (float) (5 - step) / 4.0f)); };
    const juce::Colour body { 0xff17999e };

    for (int step = 1; step <= 5; ++step)
    {
        SCOPED_TRACE ("step " + std::to_string (step));
        const auto image = scale.at (step);

        // The other four places must be clear of the body colour, or a thumb drawn at every step
        // would pass.
        for (int other = 1; other <= 5; ++other)
        {
            if (other == step)
                EXPECT_TRUE (pixelNear (image, thumbAt (other), body, 4));
            else
                EXPECT_GT (colourDistance (image.getPixelAt (thumbAt (other).x, thumbAt (other).y), body), 60) << "step " << other;
        }
    }
}

TEST (LookAndFeel, LabelsTheScaleTicksBesideTheThumb)
{
    auto scale = scaleSlider();
    const auto image = scale.at (1.0);

    for (int tick = 0; tick < 5; ++tick)
    {
        // Ticks are 26.25 pixels apart, from y 16 to y 121. They are inset from the thumb's travel
        // of 8 to 129, so the two scales do not share their end points.
        const auto tickY = 16.0f + (float) tick * 105.0f * 0.25f;
        const juce::Rectangle<int> label { 56, (int) (tickY - 6.0f), 11, 12 };
        // The greatest distance from white in the label's box. One strong pixel is enough, which
        // keeps the test independent of the exact shape of the digits.
        int darkest = 0;

        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                darkest = juce::jmax (darkest, colourDistance (image.getPixelAt (x, y), white));

        EXPECT_GT (darkest, 80) << "no label beside tick " << tick;
        EXPECT_GT (colourDistance (image.getPixelAt (30, (int) tickY), white), 40) << "no tick " << tick;
    }
}

TEST (LookAndFeel, TellsTheFlameFromTheScaleByTheExactName)
{
    // Differences in case, an empty name and a trailing space must all miss the flame.
    for (const auto& [name, isFlame] : { std::pair { "warmth", true }, std::pair { "Warmth", false },
                                         std::pair { "", false }, std::pair { "warmth ", false } })
    {
        DrawnSlider slider { juce::Slider::LinearVertical, name, 45, 88, percent, 0.1 };
        const auto image = slider.at (0.0);

        // Compares two truths, so it fails both when the flame is missing under its own name and
        // when it appears under another.
        EXPECT_EQ (colourDistance (image.getPixelAt (highInFlame.x, highInFlame.y), emptyFlameAt (highInFlame)) <= 6, isFlame)
            << "name \"" << name << "\"";
    }
}

TEST (LookAndFeel, PointsTheKnobFrom216DegreesThroughTheTopTo504)
{
    DrawnSlider knob { juce::Slider::RotaryHorizontalVerticalDrag, "mix", 64, 64, { 0.0, 1.0 } };
    // The angles are radians clockwise from the top: 216 and 504 degrees, a sweep of 288 whose
    // middle, 360, points straight up.
    knob.slider.setRotaryParameters (3.7699115f, 8.7964592f, true);

    // Knob bounds 5.5 to 58.5: radius 26.5 about (32, 32); the pointer runs from 7.2 to 21 from the centre.
    const juce::Point<float> centre { 32.0f, 32.0f };
    const juce::Colour pointer { 0xffead5a8 };
    const std::pair<double, float> positions[] = { { 0.0, 216.0f }, { 0.5, 360.0f }, { 1.0, 504.0f } };

    for (const auto& [value, angle] : positions)
    {
        SCOPED_TRACE ("value " + std::to_string (value));
        const auto image = knob.at (value);

        for (const auto& [otherValue, otherAngle] : positions)
        {
            // A radius of 14 is about the middle of the pointer's length, well away from both of
            // its ends.
            const auto pixel = pointAt (centre, 14.0f, otherAngle);

            // Both values come from the same table, so exact comparison picks out the matching
            // row.
            if (juce::exactlyEqual (otherValue, value))
                EXPECT_TRUE (pixelNear (image, pixel, pointer, 4));
            else
                EXPECT_GT (colourDistance (image.getPixelAt (pixel.x, pixel.y), pointer), 100) << "at " << otherAngle << " degrees";
        }
    }
}

TEST (LookAndFeel, LeavesOtherLinearStylesBlank)
{
    for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearBar, juce::Slider::LinearBarVertical,
                              juce::Slider::TwoValueHorizontal, juce::Slider::TwoValueVertical,
                              juce::Slider::ThreeValueHorizontal, juce::Slider::ThreeValueVertical })
    {
        // Carries the flame's name, so that only the style can be what keeps the slider blank.
        DrawnSlider slider { style, "warmth", 60, 90, percent, 0.1 };
        const auto image = slider.at (50.0);
        int drawn = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                drawn += image.getPixelAt (x, y) != white ? 1 : 0;

        EXPECT_EQ (drawn, 0) << "style " << (int) style;
    }
}
} // namespace
