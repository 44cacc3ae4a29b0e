#pragma once

#include <juce_core/juce_core.h>

namespace corvane::lv2
{
inline constexpr const char* binaryFileName = "libCorvane.so";
inline constexpr const char* descriptionFileName = "corvane.ttl";

/** manifest.ttl: the plug-in and its UI, each with its binary and the file that describes it. */
juce::String manifestTurtle();

/** corvane.ttl: the plug-in with its ports as the port table and the processor's parameters
    give them, its features and state key, and its UI. */
juce::String descriptionTurtle (const juce::String& licenceUri);
} // namespace corvane::lv2
