#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Binds a slider to a parameter both ways. The slider takes the parameter's range, text and
    default (restored by a double-click), and moving it sets the parameter, each drag a gesture.
    A change of the parameter made on the message thread moves the slider at once. One made on
    another thread, as when a host automates the parameter on its audio thread, only marks the
    binding: that thread neither locks nor posts a message, and a timer on the message thread
    moves the slider. Moving it for the parameter tells none of the slider's listeners. A gesture
    still open when the binding goes (its editor closing during a drag) ends then.

    Create and destroy it on the message thread. */
class SliderParameterBinding final : private juce::AudioProcessorParameter::Listener,
                                     private juce::Slider::Listener,
                                     private juce::Timer
{
public:
    SliderParameterBinding (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~SliderParameterBinding() override;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void timerCallback() override;
    void showParameterValue();

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    const juce::Thread::ThreadID messageThread;
    std::atomic<bool> changedOnAnotherThread { false };
    bool inGesture = false;

    JUCE_DECLARE_NON_COPYABLE (SliderParameterBinding)
};
