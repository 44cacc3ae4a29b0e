/*
 * Drives the editor and the processor together and checks both directions of their link, then
 * renders the editor to an image and compares pixels. The fixture opens one editor on one
 * processor for each test; values go in through the host-facing parameter or through the slider,
 * and are read back on the other side. The drawing tests sample spots chosen from the layout that
 * the slider test pins down, so a changed bound or angle also moves their probes. Sliders are
 * found by child index, which makes the order of the ids part of what is tested.
 */
#include "CorvaneCompactEditor.h"
#include "Pixels.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
using corvane::test::averageColour;
using corvane::test::colourDistance;
using corvane::test::colourNear;
using corvane::test::pixelNear;
using corvane::test::pointAt;
using corvane::test::render;

// The position of an id here is the child index of its slider, so "mix" means child 2. Reordering
// these without the editor makes sliderFor return the wrong control.
const char* const parameterIds[] = { "detune", "warmth", "mix", "output" };

const juce::Colour flatFill { 0xff8d6b48 };
// Alpha 0xb8 is 184 of 255, so a plate shows about 72% of its own colour and 28% of what lies
// under it.
const juce::Colour plateFill { 0xb8d6b57d };
const juce::Rectangle<int> dryWetPlate { 13, 71, 64, 18 }, outputPlate { 438, 69, 62, 18 };

class EditorTest : public ::testing::Test
{
protected:
    /** The editor's slider for a parameter; the editor adds them in the order of parameterIds. */
    juce::Slider& sliderFor (const juce::String& id)
    {
        // "warmth" gives index 1. An id that is not in the list gives 4, one past the last slider,
        // where the editor has no child and the cast yields null, so callers must pass a listed
        // id.
        const auto index = (int) std::distance (std::begin (parameterIds),
                                                std::find_if (std::begin (parameterIds), std::end (parameterIds),
                                                              [&] (const char* p) { return id == p; }));
        auto* slider = dynamic_cast<juce::Slider*> (editor->getChildComponent (index));
        jassert (slider != nullptr);
        return *slider;
    }

    // The id must name an existing parameter, because the lookup result is dereferenced directly.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.parameterState.getParameter (id); }

    void setFromOutside (const juce::String& id, float value)
    {
        // The host-facing setter takes a normalised value from 0 to 1, so the plain value is
        // converted first. Callers can then write decibels, percent or detune steps.
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Declared before the editor, which refers to it: members are destroyed in reverse order, so
    // the editor goes first.
    CorvaneAudioProcessor processor;
    std::unique_ptr<CorvaneAudioProcessorEditor> editor = std::make_unique<CorvaneAudioProcessorEditor> (processor);
};

TEST (Editor, IsWhatTheProcessorCreates)
{
    CorvaneAudioProcessor processor;
    // createEditor hands ownership to the caller. The pointer is declared after the processor, so
    // the editor is deleted while its processor still exists.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<CorvaneAudioProcessorEditor*> (editor.get()), nullptr);
}

TEST_F (EditorTest, IsAFixed507By380Window)
{
    EXPECT_EQ (editor->getWidth(), 507);
    EXPECT_EQ (editor->getHeight(), 380);
    EXPECT_FALSE (editor->isResizable());
    // The editor itself must not carry the custom look; the slider test expects it on each slider
    // instead.
    EXPECT_EQ (dynamic_cast<CorvaneLookAndFeel*> (&editor->getLookAndFeel()), nullptr);
    // Just the four sliders are children, so the captions and plates cannot be components of their
    // own. An added child could also shift the indices that sliderFor uses.
    EXPECT_EQ (editor->getNumChildComponents(), 4);
}

TEST_F (EditorTest, ConfiguresASliderForEachParameter)
{
    struct Expected
    {
        const char* id;
        const char* name;
        juce::Slider::SliderStyle style;
        double minimum, maximum, interval;
        juce::Rectangle<int> bounds;
    };

    // Bounds are in editor coordinates. The probe points of the drawing tests derive from them:
    // the mix knob at 13, 11 with size 64 has its centre at 45, 43.
    const Expected sliders[] = {
        { "detune", "", juce::Slider::LinearVertical, 1.0, 5.0, 1.0, { 216, 231, 72, 137 } },
        { "warmth", "warmth", juce::Slider::LinearVertical, 0.0, 100.0, 0.1, { 231, 137, 45, 88 } },
        { "mix", "mix", juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 100.0, 0.1, { 13, 11, 64, 64 } },
        { "output", "output", juce::Slider::RotaryHorizontalVerticalDrag, -24.0, 12.0, 0.1, { 442, 10, 57, 57 } },
    };

    for (const auto& expected : sliders)
    {
        SCOPED_TRACE (expected.id);
        auto& slider = sliderFor (expected.id);

        EXPECT_EQ (slider.getName(), expected.name);
        EXPECT_EQ (slider.getSliderStyle(), expected.style);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_DOUBLE_EQ (slider.getMinimum(), expected.minimum);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), expected.maximum);
        // An interval such as 0.1 has no exact binary form and differs between float and double,
        // hence a tolerance here, while the whole-number limits above compare as doubles.
        EXPECT_NEAR (slider.getInterval(), expected.interval, 1.0e-6);
        EXPECT_EQ (slider.getBounds(), expected.bounds);
        EXPECT_TRUE (slider.isVisible());
        EXPECT_NE (dynamic_cast<CorvaneLookAndFeel*> (&slider.getLookAndFeel()), nullptr);

        if (slider.isRotary())
        {
            const auto rotary = slider.getRotaryParameters();
            // 1.2 pi is 216 degrees and 2.8 pi is 504, a sweep of 288 degrees clockwise from the
            // lower left. The pointer probes in DrawsEachControlAtItsParameterValue use these two
            // angles.
            EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
            EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
            EXPECT_TRUE (rotary.stopAtEnd);
        }
    }
}

TEST_F (EditorTest, ShowsTheParameterValuesItOpensWith)
{
    // The values must change while no editor is open. Otherwise the sliders could have followed
    // the changes, and the test would not show that a new editor reads the current state.
    editor.reset();
    setFromOutside ("detune", 4.0f);
    setFromOutside ("warmth", 12.5f);
    setFromOutside ("mix", 30.0f);
    setFromOutside ("output", -6.0f);
    editor = std::make_unique<CorvaneAudioProcessorEditor> (processor);

    EXPECT_DOUBLE_EQ (sliderFor ("detune").getValue(), 4.0);
    EXPECT_NEAR (sliderFor ("warmth").getValue(), 12.5, 1.0e-4);
    EXPECT_NEAR (sliderFor ("mix").getValue(), 30.0, 1.0e-4);
    EXPECT_NEAR (sliderFor ("output").getValue(), -6.0, 1.0e-4);
}

TEST_F (EditorTest, MovesASliderWhenItsParameterChangesElsewhere)
{
    const std::pair<const char*, float> changes[] = { { "detune", 3.0f }, { "warmth", 80.0f }, { "mix", 45.5f }, { "output", 6.0f } };

    for (const auto& [id, value] : changes)
    {
        setFromOutside (id, value);
        // Read straight after the change, with no message loop run in between, so the slider has
        // to follow synchronously on this thread.
        EXPECT_NEAR (sliderFor (id).getValue(), value, 1.0e-4) << id;
    }
}

// Builds a stationary click at the slider's centre: the press and current positions and times are
// equal, no modifier is held and the drag flag is false. Passing it directly to a handler needs no
// window or real mouse.
juce::MouseEvent clickOn (juce::Slider& slider, int numberOfClicks)
{
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), centre, {},
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
             &slider, &slider, now, centre, now, numberOfClicks, false };
}

TEST_F (EditorTest, MovesTheParameterWithItsSliderAndResetsItOnDoubleClick)
{
    // Each row holds an id, a value to move to and the default. The two values differ in every
    // row, so a double click that did nothing would fail.
    const std::tuple<const char*, double, float> sliders[] = {
        { "detune", 4.0, 1.0f }, { "warmth", 37.5, 0.0f }, { "mix", 20.0, 100.0f }, { "output", -6.0, 0.0f }
    };

    for (const auto& [id, moved, defaultValue] : sliders)
    {
        auto& slider = sliderFor (id);
        auto& p = parameter (id);

        // Synchronous notification runs the slider's listeners before setValue returns, so the
        // parameter can be read on the next line.
        slider.setValue (moved, juce::sendNotificationSync);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), moved, 1.0e-4) << id;

        slider.mouseDoubleClick (clickOn (slider, 2));
        EXPECT_NEAR (slider.getValue(), defaultValue, 1.0e-4) << id;
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), defaultValue, 1.0e-4) << id;
    }
}

TEST_F (EditorTest, EndsTheGestureOfADragWhenItClosesDuringIt)
{
    // Keeps only the begin and end of gestures, as parameter index and true for begin. Value
    // changes are ignored, since the press itself may move the slider.
    struct GestureLog final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures.emplace_back (index, true); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestures.emplace_back (index, false); }

        std::vector<std::pair<int, bool>> gestures;
    } log;

    processor.addListener (&log);
    auto& slider = sliderFor ("warmth");
    const auto warmthIndex = parameter ("warmth").getParameterIndex();

    slider.mouseDown (clickOn (slider, 1));
    EXPECT_EQ (log.gestures, (std::vector<std::pair<int, bool>> { { warmthIndex, true } }));

    // Closes the editor with the button still down: no mouseUp is ever sent, so the end must come
    // from the teardown. The slider reference dangles from here on.
    editor.reset();
    EXPECT_EQ (log.gestures, (std::vector<std::pair<int, bool>> { { warmthIndex, true }, { warmthIndex, false } }));
    // The processor belongs to the fixture and outlives the local log, so the log has to be
    // unregistered before it goes out of scope.
    processor.removeListener (&log);
}

TEST_F (EditorTest, StretchesThePictureOverTheWholeWindow)
{
    const auto picture = juce::ImageCache::getFromMemory (BinaryData::CORVANE_png, BinaryData::CORVANE_pngSize);
    const auto image = render (*editor, juce::Colours::black);
    // Maps window coordinates to picture pixels, each axis scaled separately because the picture
    // fills the window whatever its proportions. With a picture of 1014 by 760, the area at 190,
    // 60 of size 10 would become 380, 120 of size 20.
    const auto toPicture = juce::AffineTransform::scale ((float) picture.getWidth() / 507.0f, (float) picture.getHeight() / 380.0f);

    // Areas that no control or plate covers: the four corners, the badge and the cloud's sides.
    for (const juce::Rectangle<int> area : { juce::Rectangle<int> { 0, 0, 8, 8 }, { 499, 0, 8, 8 }, { 0, 372, 8, 8 },
                                             { 499, 372, 8, 8 }, { 190, 60, 10, 10 }, { 110, 190, 10, 10 }, { 390, 190, 10, 10 } })
    {
        // Rounds outwards to whole pixels, so partly covered ones count too. Comparing averages
        // with a tolerance absorbs the difference that resampling makes to single pixels.
        const auto inPicture = area.toFloat().transformedBy (toPicture).getSmallestIntegerContainer();
        EXPECT_TRUE (colourNear (averageColour (image, area), averageColour (picture, inPicture), 10)) << "area " << area.toString();
    }
}

TEST (Editor, FillsFlatBehindTheControlsWithoutAPicture)
{
    CorvaneAudioProcessor processor;
    // A null image selects the flat background, which lets the exact colours be checked
    // independently of the artwork.
    CorvaneAudioProcessorEditor editor (processor, juce::Image {});
    const auto image = render (editor, juce::Colours::black);

    for (const juce::Point<int> point : { juce::Point<int> { 0, 0 }, { 506, 379 }, { 150, 300 }, { 253, 20 } })
        EXPECT_EQ (image.getPixelAt (point.x, point.y), flatFill) << point.toString();

    // The plates' left ends and bottoms lie outside both their text and the knobs.
    EXPECT_TRUE (pixelNear (image, { 15, 80 }, flatFill.overlaidWith (plateFill), 2));
    EXPECT_TRUE (pixelNear (image, { 440, 78 }, flatFill.overlaidWith (plateFill), 2));
}

TEST_F (EditorTest, CaptionsTheKnobsOnTranslucentPlatesOverThePicture)
{
    const auto picture = juce::ImageCache::getFromMemory (BinaryData::CORVANE_png, BinaryData::CORVANE_pngSize);
    const auto toPicture = juce::AffineTransform::scale ((float) picture.getWidth() / 507.0f, (float) picture.getHeight() / 380.0f);
    const auto image = render (*editor, juce::Colours::black);
    const juce::Colour captionText { 0xff2d2119 };

    for (const auto& [plate, uncovered] : { std::pair { dryWetPlate, juce::Point<int> { 15, 80 } },
                                            std::pair { outputPlate, juce::Point<int> { 440, 78 } } })
    {
        SCOPED_TRACE (plate.toString());
        const auto under = juce::Rectangle<int> (uncovered.x, uncovered.y, 1, 1).toFloat().transformedBy (toPicture);
        // The expected colour is the plate blended over the picture's own pixels at that spot, so
        // an opaque plate or a missing picture would show up as a difference.
        EXPECT_TRUE (pixelNear (image, uncovered, averageColour (picture, under.getSmallestIntegerContainer()).overlaidWith (plateFill), 10));

        const auto text = plate.reduced (4);
        // Smoothed glyph edges mix text and plate colours, so the closest pixel in the inset area
        // decides. Starting at 255 makes the check fail if no pixel is scanned.
        int nearestToText = 255;

        for (int y = text.getY(); y < text.getBottom(); ++y)
            for (int x = text.getX(); x < text.getRight(); ++x)
                nearestToText = juce::jmin (nearestToText, colourDistance (image.getPixelAt (x, y), captionText));

        EXPECT_LT (nearestToText, 40) << "no caption text";
    }
}

TEST_F (EditorTest, DrawsEachControlAtItsParameterValue)
{
    const juce::Colour pointer { 0xffead5a8 }, scaleThumb { 0xff17999e };
    const juce::Point<float> mixCentre { 45.0f, 43.0f }, outputCentre { 470.5f, 38.5f };
    // The thumb travels 121 pixels, the slider's height of 137 less 8 at each end, with step 5 at
    // the top. Step 5 gives y 239, step 2 gives 231 + 99 = 330 and step 1 gives 360.
    const auto detuneThumb = [] (int step) { return juce::Point<int> (253, 231 + juce::roundToInt (8.0f + 121.0f * (float) (5 - step) / 4.0f)); };
    const juce::Point<int> inFlame { 253, 197 };
    // The gradient runs over 31 pixels from y 174, and row 197 is sampled at its middle, 197.5,
    // about 76% of the way to the second colour.
    const auto flameGradient = juce::Colour (0xffffd04a).interpolatedWith (juce::Colour (0xffef4770), (197.5f - 174.0f) / 31.0f);

    struct Case
    {
        const char* id;
        float value;
        juce::Point<int> probe;
        juce::Colour expected;
        bool matches;
    };

    // Rows with false probe the place a control has left, such as the mix pointer's start angle at
    // 100. Without them, a pointer or thumb drawn at every position would pass.
    const Case cases[] = {
        { "mix", 0.0f, pointAt (mixCentre, 14.0f, 216.0f), pointer, true },
        { "mix", 100.0f, pointAt (mixCentre, 14.0f, 504.0f), pointer, true },
        { "mix", 100.0f, pointAt (mixCentre, 14.0f, 216.0f), pointer, false },
        { "output", -24.0f, pointAt (outputCentre, 11.5f, 216.0f), pointer, true },
        { "output", 12.0f, pointAt (outputCentre, 11.5f, 504.0f), pointer, true },
        { "output", 12.0f, pointAt (outputCentre, 11.5f, 216.0f), pointer, false },
        { "detune", 1.0f, detuneThumb (1), scaleThumb, true },
        { "detune", 2.0f, detuneThumb (2), scaleThumb, true },
        { "detune", 3.0f, detuneThumb (3), scaleThumb, true },
        { "detune", 4.0f, detuneThumb (4), scaleThumb, true },
        { "detune", 5.0f, detuneThumb (5), scaleThumb, true },
        { "detune", 5.0f, detuneThumb (1), scaleThumb, false },
        { "warmth", 100.0f, inFlame, flameGradient, true },
        { "warmth", 0.0f, inFlame, flameGradient, false },
    };

    for (const auto& c : cases)
    {
        setFromOutside (c.id, c.value);
        const auto image = render (*editor, juce::Colours::black);
        // Matches must lie within 6 and mismatches beyond 40, so a colour in between fails either
        // way instead of passing by chance.
        const auto distance = colourDistance (image.getPixelAt (c.probe.x, c.probe.y), c.expected);

        if (c.matches)
            EXPECT_LE (distance, 6) << c.id << " at " << c.value << ", " << c.probe.toString();
        else
            EXPECT_GT (distance, 40) << c.id << " at " << c.value << ", " << c.probe.toString();
    }
}
} // namespace
