/*
 * Draws the plug-in's editor and connects its sliders to the processor's parameters. The
 * constructor sets the size, which lays the sliders out at once, then styles and names them, gives
 * them the shared look-and-feel and binds them to parameters. On a repaint, paint puts down the
 * picture and captions first; the sliders follow as child components and call back into the
 * look-and-feel. That picks the flame or the scale by the slider's name and passes the thumb
 * position on to the matching helper.
 */
#include "CorvaneCompactEditor.h"

#include <BinaryData.h>

namespace
{
juce::Font boldFont (float height)
{
    return juce::FontOptions (height, juce::Font::plain).withStyle ("Bold");
}

/** The warmth control: a track, a flame that fills from the bottom up to the value, a bar thumb
    and the caption above. */
void drawFlame (juce::Graphics& g, juce::Rectangle<float> area, float thumbY, juce::Slider& slider)
{
    const auto cx = area.getX() + 0.5f * area.getWidth();
    const auto top = area.getY();
    const auto bottom = area.getBottom();
    // The flame has a fixed height of 31 pixels and stands 12 above the bottom, whatever the
    // height of the area. An area ending at 80 puts it between 37 and 68.
    const auto flameBottom = bottom - 12.0f;
    const auto flameTop = flameBottom - 31.0f;

    g.setColour (juce::Colour (0x442d2119));
    // The track starts 19 below the top, clear of the 14 pixel caption strip, and is drawn first
    // so that the flame covers its lower part.
    g.fillRoundedRectangle (cx - 3.0f, top + 19.0f, 6.0f, (bottom - 7.0f) - (top + 19.0f), 3.0f);

    juce::Path flame;
    flame.startNewSubPath (cx, flameBottom);
    // The outline runs from the base up the left side to a short tongue, dips, rises to the main
    // tip just right of centre, and returns down the right side.
    flame.cubicTo (cx - 13.0f, flameBottom - 2.0f, cx - 13.0f, flameTop + 15.0f, cx - 5.0f, flameTop + 7.0f);
    flame.cubicTo (cx - 3.0f, flameTop + 14.0f, cx + 1.0f, flameTop + 12.0f, cx + 1.0f, flameTop);
    flame.cubicTo (cx + 13.0f, flameTop + 10.0f, cx + 14.0f, flameBottom - 5.0f, cx, flameBottom);
    flame.closeSubPath();

    g.setColour (juce::Colour (0x55372a22));
    g.fillPath (flame);

    // The fill follows the slider's value and not thumbY, because the thumb travels the whole area
    // while the flame takes up only part of it.
    const auto level = (float) slider.valueToProportionOfLength (slider.getValue());

    if (level > 0.001f)
    {
        // The clip must end with this block, or the outline, thumb and caption drawn afterwards
        // would be cut to the filled rows.
        const juce::Graphics::ScopedSaveState state (g);
        const auto levelTop = flameBottom - (flameBottom - flameTop) * level;
        // The top is rounded down and the height up, so a partly covered row is filled too. With
        // flameBottom 68 and level 0.5, levelTop is 52.5 and the clip covers rows 52 to 67.
        g.reduceClipRegion (juce::Rectangle<int> ((int) (cx - 16.0f), (int) levelTop, 32,
                                                  juce::jmax (1, (int) std::ceil (flameBottom - levelTop))));
        // The gradient spans the whole flame and not just the filled part, so the colours stay in
        // place as the level rises.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffd04a), cx, flameTop,
                                                 juce::Colour (0xffef4770), cx, flameBottom, false));
        g.fillPath (flame);
    }

    g.setColour (juce::Colour (0xff5b3529));
    g.strokePath (flame, juce::PathStrokeType (1.4f));

    g.setColour (juce::Colour (0xff24a8aa));
    g.fillRoundedRectangle (cx - 7.0f, thumbY - 2.0f, 14.0f, 4.0f, 2.0f);

    g.setColour (juce::Colour (0xff4a2f27));
    g.setFont (boldFont (7.5f));
    g.drawText ("WARMTH", area.withHeight (juce::jmin (area.getHeight(), 14.0f)), juce::Justification::centred, false);
}

/** The detune control: five ticks labelled "5" to "1" from the top and a rounded thumb. */
void drawScale (juce::Graphics& g, juce::Rectangle<float> area, float thumbY)
{
    const auto tx = area.getX() + 0.52f * area.getWidth();
    const auto scaleTop = area.getY() + 8.0f;
    const auto scaleLength = (area.getBottom() - 8.0f) - scaleTop;

    g.setFont (boldFont (8.0f));

    for (int i = 0; i < 5; ++i)
    {
        // Five ticks enclose four gaps, hence the quarter: a length of 100 gives offsets 0, 25,
        // 50, 75 and 100, labelled 5 down to 1.
        const auto tickY = scaleTop + (float) i * scaleLength * 0.25f;
        g.setColour (juce::Colour (0xaa5b3529));
        g.fillRoundedRectangle (tx - 18.0f, tickY - 1.0f, 36.0f, 2.0f, 1.0f);
        g.drawText (juce::String (5 - i), juce::Rectangle<int> ((int) (tx + 19.0f), (int) (tickY - 6.0f), 11, 12),
                    juce::Justification::centred, false);
    }

    g.setColour (juce::Colour (0x66000000));
    // The shadow is centred one pixel right of the thumb and half a pixel below it, so it shows
    // mainly at those edges.
    g.fillEllipse (tx - 9.0f, thumbY - 7.0f, 20.0f, 15.0f);

    g.setColour (juce::Colour (0xff17999e));
    g.fillRoundedRectangle (tx - 8.5f, thumbY - 6.5f, 17.0f, 13.0f, 3.0f);

    g.setColour (juce::Colour (0xffffd04a));
    g.drawRoundedRectangle (tx - 8.0f, thumbY - 6.0f, 16.0f, 12.0f, 3.0f, 1.5f);
}
} // namespace

void CorvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float, float,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
        return;

    // For a linear slider, sliderPos is already the thumb's pixel coordinate in the component, so
    // it goes on unchanged as thumbY; the rotary method receives a proportion instead.
    const juce::Rectangle<float> area { (float) x, (float) y, (float) width, (float) height };

    if (slider.getName() == "warmth")
        drawFlame (g, area, sliderPos, slider);
    else
        drawScale (g, area, sliderPos);
}

// The framework shortens a vertical slider's travel by this radius at both ends. The detune
// thumb's shadow reaches 8 pixels below thumbY, so a smaller radius would let it be cut off at the
// lowest value.
int CorvaneLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return 8;
}

void CorvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                           juce::Slider&)
{
    // The margin leaves room for the shadow, shifted by up to 3 pixels, and for the outer half of
    // the rim's stroke. A 64 pixel square gives a knob of 53 and a radius of 26.5.
    const auto knob = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (5.5f);
    const auto radius = 0.5f * juce::jmin (knob.getWidth(), knob.getHeight());
    const auto centre = knob.getCentre();

    g.setColour (juce::Colour (0x55000000));
    g.fillEllipse (knob.translated (2.0f, 3.0f));

    g.setColour (juce::Colour (0xdd3a2b20));
    g.fillEllipse (knob);

    g.setColour (juce::Colour (0xffb58a4f));
    g.drawEllipse (knob, 2.0f);

    juce::Path pointer;
    // The pointer is built upright around the origin, so that it can be rotated there before being
    // moved to the knob's centre. At radius 26.5 it runs from y = -21 to about -7.2.
    pointer.addRoundedRectangle (-1.8f, 5.5f - radius, 3.6f, 0.52f * radius, 1.5f, 1.5f, true, true, true, true);

    // With the angles set in the constructor, a proportion of 0.5 gives 360 degrees, so the
    // pointer stands straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    g.setColour (juce::Colour (0xffead5a8));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}

CorvaneAudioProcessorEditor::CorvaneAudioProcessorEditor (CorvaneAudioProcessor& owner)
    : CorvaneAudioProcessorEditor (owner, juce::ImageCache::getFromMemory (BinaryData::CORVANE_png,
                                                                               BinaryData::CORVANE_pngSize))
{
}

CorvaneAudioProcessorEditor::CorvaneAudioProcessorEditor (CorvaneAudioProcessor& owner, juce::Image picture)
    : AudioProcessorEditor (owner),
      processorRef (owner)
{
    // This calls resized immediately, which needs only the slider members, already constructed by
    // now.
    setSize (507, 380);
    backgroundImage = std::move (picture);

    constexpr auto rotaryStart = 3.7699115f; // 216 degrees clockwise from 12 o'clock, lower left
    constexpr auto rotaryEnd = 8.7964592f;   // 504 degrees, lower right after a turn through the top

    detuneSlider.setSliderStyle (juce::Slider::LinearVertical);
    detuneSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The same 1 to 5 appears in the "detune" parameter and in the labels of drawScale, so a
    // change has to reach all three.
    detuneSlider.setRange (1.0, 5.0, 1.0);

    warmthSlider.setSliderStyle (juce::Slider::LinearVertical);
    warmthSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    warmthSlider.setRange (0.0, 100.0, 0.1);

    for (auto* knob : { &mixSlider, &outputSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setRotaryParameters (rotaryStart, rotaryEnd, true);
    }

    // The look-and-feel tells the flame from the scale by these names; the detune slider has none.
    warmthSlider.setName ("warmth");
    mixSlider.setName ("mix");
    outputSlider.setName ("output");

    for (auto* slider : { &detuneSlider, &warmthSlider, &mixSlider, &outputSlider })
    {
        slider->setLookAndFeel (&editorLookAndFeel);
        addAndMakeVisible (*slider);
    }

    // getParameter returns null for an unknown ID and its result is dereferenced directly, so
    // these IDs must match those in createParameterLayout.
    auto& parameters = processorRef.parameterState;
    detuneBinding = std::make_unique<SliderParameterBinding> (*parameters.getParameter ("detune"), detuneSlider);
    warmthBinding = std::make_unique<SliderParameterBinding> (*parameters.getParameter ("warmth"), warmthSlider);
    mixBinding = std::make_unique<SliderParameterBinding> (*parameters.getParameter ("mix"), mixSlider);
    outputBinding = std::make_unique<SliderParameterBinding> (*parameters.getParameter ("output"), outputSlider);
}

// The sliders don't own the look-and-feel, so they are detached from it first. The members then go
// in reverse order of declaration: bindings before sliders, and sliders before the look-and-feel.
CorvaneAudioProcessorEditor::~CorvaneAudioProcessorEditor()
{
    for (auto* slider : { &detuneSlider, &warmthSlider, &mixSlider, &outputSlider })
        slider->setLookAndFeel (nullptr);
}

void CorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto drawCaption = [&g] (const juce::String& text, juce::Rectangle<int> plate)
    {
        g.setColour (juce::Colour (0xb8d6b57d));
        g.fillRoundedRectangle (plate.toFloat(), 4.0f);
        g.setColour (juce::Colour (0xff2d2119));
        g.setFont (boldFont (10.0f));
        // A plate of 64 by 18 leaves 56 by 10 for its single line; the final zero selects the
        // framework's default limit for squeezing text.
        g.drawFittedText (text, plate.reduced (4), juce::Justification::centred, 1, 0.0f);
    };

    // The picture is stretched without regard to its proportions. A null image, passed in or left
    // by a failed decode, gives the flat fill.
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    else
        g.fillAll (juce::Colour (0xff8d6b48));

    // The plates are placed by hand to match the knob bounds in resized; moving a knob means
    // moving its plate here too.
    drawCaption ("DRY / WET", { 13, 71, 64, 18 });
    drawCaption ("OUTPUT", { 438, 69, 62, 18 });
}

// Positions are absolute pixels for the 507 by 380 editor and ignore the current size, so another
// size would leave the controls where they are while the picture stretches.
void CorvaneAudioProcessorEditor::resized()
{
    mixSlider.setBounds (13, 11, 64, 64);
    outputSlider.setBounds (442, 10, 57, 57);
    warmthSlider.setBounds (231, 137, 45, 88);
    detuneSlider.setBounds (216, 231, 72, 137);
}
