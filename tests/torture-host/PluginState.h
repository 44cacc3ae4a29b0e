#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

namespace corvane::torture
{
/** A parameter's range and step as a host sees them. */
struct ParameterRange
{
    const char* id;
    const char* name;
    double minimum, maximum, step;
};

inline constexpr ParameterRange corvaneParameters[] {
    { "detune", "Detune", 1.0, 5.0, 1.0 },
    { "warmth", "Warmth", 0.0, 100.0, 0.1 },
    { "mix", "Dry Wet", 0.0, 100.0, 0.1 },
    { "output", "Output", -24.0, 12.0, 0.1 },
};

/** Why a real value lies off its parameter's range or step grid; empty when it lies on both. */
juce::String offRangeOrGrid (const ParameterRange& range, double value);

/** The plug-in's own state block (its component state) inside a state saved by JUCE's VST3 hosting. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

/** A state for JUCE's VST3 hosting to restore that hands the plug-in the given component state. */
juce::MemoryBlock hostStateWith (const juce::MemoryBlock& componentState);

/** The real parameter values that a component state holds, by ID (where several children name
    one, the last, as the plug-in reads them); empty when it cannot be read. */
std::optional<std::map<juce::String, double>> parameterValuesOf (const juce::MemoryBlock& componentState);

/** Checks that a component state holds every parameter with a value on its range and grid;
    returns what is wrong, or an empty string. */
juce::String checkParameterValues (const juce::MemoryBlock& componentState);

/** A readable form of any component state: its bytes as text, with the others as \x escapes, and its size. */
juce::String describeComponentState (const juce::MemoryBlock& componentState);

/** A component state block in the plug-in's format with the given children. */
juce::MemoryBlock makeComponentState (const juce::String& children, const juce::String& rootTag = "CORVANE_CLOUD_110_STATE");
} // namespace corvane::torture
