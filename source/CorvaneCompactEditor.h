#pragma once

#include "CorvaneCompactProcessor.h"
#include "gui/SliderParameterBinding.h"

/** Draws the editor's sliders: the vertical slider named "warmth" as a flame that fills with the
    value, any other vertical slider as a five-step scale, and rotary sliders as knobs. Other
    linear styles are left blank. All colours and sizes are fixed. */
class CorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    int getSliderThumbRadius (juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;
};

/** The fixed 507 × 380 editor: the background picture, one slider bound to each parameter and
    the caption plates under the two knobs. */
class CorvaneAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    /** An editor over the embedded background picture. */
    explicit CorvaneAudioProcessorEditor (CorvaneAudioProcessor& owner);

    /** An editor over the given picture; a null picture leaves a flat fill behind the controls. */
    CorvaneAudioProcessorEditor (CorvaneAudioProcessor& owner, juce::Image picture);

    ~CorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    CorvaneAudioProcessor& processorRef;
    CorvaneLookAndFeel editorLookAndFeel;
    juce::Image backgroundImage;

    juce::Slider detuneSlider;
    juce::Slider warmthSlider;
    juce::Slider mixSlider;
    juce::Slider outputSlider;

    std::unique_ptr<SliderParameterBinding> detuneBinding;
    std::unique_ptr<SliderParameterBinding> warmthBinding;
    std::unique_ptr<SliderParameterBinding> mixBinding;
    std::unique_ptr<SliderParameterBinding> outputBinding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessorEditor)
};
