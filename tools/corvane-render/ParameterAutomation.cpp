/*
 * Turns TIME:VALUE text into breakpoints and plays them into a plug-in's parameters during a
 * render. parsePoints makes the ordered, non-empty list that valueAt relies on; bind looks up each
 * parameter and checks its points before applyAt sets the values for a given time. The player
 * keeps pointers to the automations and parameters, so both must outlive it.
 */
#include "ParameterAutomation.h"

#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "RenderOptions.h"

namespace corvane::render
{
std::variant<std::vector<ParameterAutomation::Point>, juce::String> ParameterAutomation::parsePoints (const juce::String& text)
{
    std::vector<Point> points;

    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto seconds = parseNumber (item.upToFirstOccurrenceOf (":", false, false));
        const auto value = parseNumber (item.fromFirstOccurrenceOf (":", false, false));

        if (! item.containsChar (':') || ! seconds.has_value() || ! value.has_value())
            return "'" + item.trim() + "' is not TIME:VALUE";

        if (*seconds < 0.0)
            return "'" + item.trim() + "' lies before the start";

        // Equal times are allowed and make a jump: with 1:0,1:5 the value at 1 second is 5.
        if (! points.empty() && *seconds < points.back().seconds)
            return "'" + item.trim() + "' comes before the point ahead of it";

        points.push_back ({ *seconds, *value });
    }

    if (points.empty())
        return juce::String ("no points given");

    return points;
}

double ParameterAutomation::valueAt (double seconds) const
{
    const auto next = std::upper_bound (points.begin(), points.end(), seconds,
                                        [] (double t, const Point& point) { return t < point.seconds; });

    // Before the first point its value holds, as the last one's does after the end.
    if (next == points.begin())
        return next->value;

    if (next == points.end())
        return points.back().value;

    // Here previous.seconds <= seconds < next->seconds, so the divisor is above zero. With
    // 0:0,2:10, 0.5 seconds gives 2.5.
    const auto& previous = *(next - 1);
    const auto fraction = (seconds - previous.seconds) / (next->seconds - previous.seconds);
    return previous.value + (next->value - previous.value) * fraction;
}

std::variant<AutomationPlayer, juce::String> AutomationPlayer::bind (juce::AudioPluginInstance& plugin,
                                                                     const std::vector<ParameterAutomation>& automations)
{
    AutomationPlayer player;

    for (const auto& automation : automations)
    {
        auto* parameter = hosting::findParameter (plugin, automation.parameterName);

        if (parameter == nullptr)
            return "the plug-in has no parameter \"" + automation.parameterName + "\" for " + automation.option;

        // Checking the points is enough, since interpolation stays between their values.
        for (const auto& point : automation.points)
            if (auto error = checkParameterValue ({ automation.option, automation.parameterName, point.value }, *parameter))
                return *error;

        const auto range = plainRangeOf (*parameter);
        player.lanes.push_back ({ &automation, parameter, range.minimum, range.maximum, range.wholeNumbers });
    }

    return player;
}

void AutomationPlayer::applyAt (double seconds)
{
    for (auto& lane : lanes)
    {
        auto value = lane.automation->valueAt (seconds);

        if (lane.wholeNumbers)
            value = std::round (value);

        // Parameters take 0 to 1: -6 in a range of -24 to 0 becomes 0.75.
        const auto normalised = (float) ((value - lane.minimum) / (lane.maximum - lane.minimum));

        // An unchanged value is not sent again, so a flat stretch causes no notifications.
        if (! juce::exactlyEqual (lane.parameter->getValue(), normalised))
            lane.parameter->setValueNotifyingHost (normalised);
    }
}
} // namespace corvane::render
