#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::render
{
/** The plain range of a hosted parameter, read from the text the plug-in shows at its two ends;
    a parameter that shows whole numbers there takes only whole numbers. */
struct PlainRange
{
    double minimum = 0.0, maximum = 0.0;
    bool wholeNumbers = false;
};

PlainRange plainRangeOf (const juce::AudioProcessorParameter& parameter);

/** Why a value does not fit its parameter's range or grid, or nothing when it does. */
std::optional<juce::String> checkParameterValue (const ParameterValue& value, const juce::AudioProcessorParameter& parameter);

/** Why a value does not fit its parameter, or the plug-in lacks the parameter; nothing when all fit. */
std::optional<juce::String> checkParameterValues (juce::AudioPluginInstance& plugin, const std::vector<ParameterValue>& values);

/** Sets each value on the hosted parameter of its name, through the text the parameter reads.
    Returns an error message, without changing any parameter, when a value is outside its
    parameter's range or the plug-in lacks the parameter. */
std::optional<juce::String> applyParameterValues (juce::AudioPluginInstance& plugin, const std::vector<ParameterValue>& values);
} // namespace corvane::render
