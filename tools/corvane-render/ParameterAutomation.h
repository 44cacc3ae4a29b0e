#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>

namespace corvane::render
{
/** A parameter's value over time, in its own units: straight lines between points given in
    seconds from the start of the input, the first value before the first point and the last
    after the last. Two points at one time make a jump. */
struct ParameterAutomation
{
    struct Point
    {
        double seconds = 0.0, value = 0.0;
    };

    juce::String option;        // the option and the name as typed, e.g. "--automate warmth"
    juce::String parameterName; // the hosted parameter's name, e.g. "Warmth"
    std::vector<Point> points;

    /** Reads "TIME:VALUE,TIME:VALUE,...", times not decreasing; returns an error message otherwise. */
    static std::variant<std::vector<Point>, juce::String> parsePoints (const juce::String& text);

    double valueAt (double seconds) const;
};

/** Plays automation into a hosted plug-in at block boundaries, as a host does: each parameter
    is set to its value at the time a block starts. */
class AutomationPlayer
{
public:
    /** Binds each automation to its parameter; an error message, when a value is outside its
        parameter's range or the plug-in lacks the parameter. */
    static std::variant<AutomationPlayer, juce::String> bind (juce::AudioPluginInstance& plugin,
                                                              const std::vector<ParameterAutomation>& automations);

    void applyAt (double seconds);

private:
    struct Lane
    {
        const ParameterAutomation* automation;
        juce::AudioProcessorParameter* parameter;
        double minimum, maximum;
        bool wholeNumbers;
    };

    std::vector<Lane> lanes;
};
} // namespace corvane::render
