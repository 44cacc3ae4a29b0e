/*
 * Carries values between a slider, which works in real units, and a parameter, whose stored value
 * runs from 0 to 1. Each direction converts on the way and stops echoes: the slider is set without
 * notification, and a value the parameter already has is not sent to it. A change from another
 * thread reaches the slider only through an atomic flag that the timer reads.
 */
#include "SliderParameterBinding.h"

#include <utility>

namespace
{
// How often the message thread looks for changes made on other threads.
constexpr int changeCheckHz = 30;
} // namespace

SliderParameterBinding::SliderParameterBinding (juce::RangedAudioParameter& parameterToBind, juce::Slider& sliderToBind)
    : parameter (parameterToBind),
      slider (sliderToBind),
      messageThread (juce::Thread::getCurrentThreadId())
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& range = parameter.getNormalisableRange();
    slider.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew });
    // Both functions stay in the slider after this binding is gone. They capture the parameter
    // itself, not the binding, so the parameter must outlive their use.
    slider.valueFromTextFunction = [&p = parameter] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p = parameter] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    showParameterValue();
    slider.addListener (this);
    parameter.addListener (this);
    startTimerHz (changeCheckHz);
}

SliderParameterBinding::~SliderParameterBinding()
{
    parameter.removeListener (this);
    slider.removeListener (this);
    sliderDragEnded (&slider);
}

void SliderParameterBinding::parameterValueChanged (int, float)
{
    // The thread's id is compared, not asked of the message manager, which would lock.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        showParameterValue();
    else
        changedOnAnotherThread = true;
}

void SliderParameterBinding::timerCallback()
{
    // The flag is cleared before the value is read, so a change arriving in between sets it again
    // and the next tick shows it.
    if (changedOnAnotherThread.exchange (false))
        showParameterValue();
}

void SliderParameterBinding::showParameterValue()
{
    slider.setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::dontSendNotification);
}

void SliderParameterBinding::sliderValueChanged (juce::Slider*)
{
    const auto value = parameter.convertTo0to1 ((float) slider.getValue());

    if (! juce::approximatelyEqual (parameter.getValue(), value))
        parameter.setValueNotifyingHost (value);
}

void SliderParameterBinding::sliderDragStarted (juce::Slider*)
{
    if (! std::exchange (inGesture, true))
        parameter.beginChangeGesture();
}

void SliderParameterBinding::sliderDragEnded (juce::Slider*)
{
    // Without an open gesture this does nothing, so the destructor can call it unconditionally and
    // each begin gets one end.
    if (std::exchange (inGesture, false))
        parameter.endChangeGesture();
}
