/*
 * Checks plain values, such as 50 for Warmth, against a hosted plug-in's parameters and sets them
 * there. Both the range and the setting go through the parameter's own text conversion, so no
 * scale or curve is assumed here. applyParameterValues has the whole list checked before it sets
 * the first value.
 */
#include "ParameterSettings.h"

#include "PluginLoader.h"

namespace corvane::render
{
namespace
{
// The decimal point protects the zeros of the number itself: 50 becomes "50.000000", then "50."
// and at last "50".
juce::String formatPlain (double value)
{
    return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

} // namespace

std::optional<juce::String> checkParameterValue (const ParameterValue& value, const juce::AudioProcessorParameter& parameter)
{
    const auto range = plainRangeOf (parameter);
    const auto isWhole = juce::exactlyEqual (value.value, std::floor (value.value));

    if (value.value >= range.minimum && value.value <= range.maximum && (isWhole || ! range.wholeNumbers))
        return std::nullopt;

    return value.option + " " + formatPlain (value.value) + " is out of range: " + value.parameterName
         + " takes " + (range.wholeNumbers ? "a whole number " : "a value ") + "from "
         + formatPlain (range.minimum) + " to " + formatPlain (range.maximum);
}

PlainRange plainRangeOf (const juce::AudioProcessorParameter& parameter)
{
    const auto minimumText = parameter.getText (0.0f, 64);
    const auto maximumText = parameter.getText (1.0f, 64);

    // Ends shown as "1" and "5" make a whole-number parameter; a point in either text, as in
    // "0.0", allows fractions.
    return { minimumText.getDoubleValue(), maximumText.getDoubleValue(),
             ! minimumText.containsChar ('.') && ! maximumText.containsChar ('.') };
}

std::optional<juce::String> checkParameterValues (juce::AudioPluginInstance& plugin, const std::vector<ParameterValue>& values)
{
    for (const auto& value : values)
    {
        auto* parameter = hosting::findParameter (plugin, value.parameterName);

        if (parameter == nullptr)
            return "the plug-in has no parameter \"" + value.parameterName + "\" for " + value.option;

        if (auto error = checkParameterValue (value, *parameter))
            return error;
    }

    return std::nullopt;
}

std::optional<juce::String> applyParameterValues (juce::AudioPluginInstance& plugin, const std::vector<ParameterValue>& values)
{
    if (auto error = checkParameterValues (plugin, values))
        return error;

    for (const auto& value : values)
    {
        // Not null here, because the check above has already found each name in this plug-in.
        auto* parameter = hosting::findParameter (plugin, value.parameterName);
        parameter->setValueNotifyingHost (parameter->getValueForText (formatPlain (value.value)));
    }

    return std::nullopt;
}
} // namespace corvane::render
