#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::hosting
{
/** The built Corvane.vst3 bundle of this build tree. */
juce::File builtBundle();

/** The built Corvane.lv2 bundle of this build tree. */
juce::File builtLv2Bundle();

/** Describes the plug-in in a VST3 bundle as JUCE's VST3 hosting scans it. */
std::optional<juce::PluginDescription> describeBundle (const juce::File& bundle, juce::String& error);

/** Loads the plug-in in a VST3 bundle through JUCE's VST3 hosting, as a host application does.
    Call on the message thread. Returns null and sets error on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error);

/** Loads the plug-in in an LV2 bundle through JUCE's LV2 hosting. Call on the message thread.
    The LV2 world also reads the default locations (~/.lv2 and the system's); when a plug-in
    of the same URI is installed there, it is the one found, and loading this bundle fails. */
std::unique_ptr<juce::AudioPluginInstance> loadLv2Bundle (const juce::File& bundle,
                                                          double sampleRate,
                                                          int blockSize,
                                                          juce::String& error);

/** The hosted parameter with the given display name, or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);
} // namespace corvane::hosting
