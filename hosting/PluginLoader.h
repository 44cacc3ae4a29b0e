#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::hosting
{
/** The built Corvane.vst3 bundle of this build tree. */
juce::File builtBundle();

/** Describes the plug-in in a VST3 bundle as JUCE's VST3 hosting scans it. */
std::optional<juce::PluginDescription> describeBundle (const juce::File& bundle, juce::String& error);

/** Loads the plug-in in a VST3 bundle through JUCE's VST3 hosting, as a host application does.
    Call on the message thread. Returns null and sets error on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error);

/** The hosted parameter with the given display name, or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);
} // namespace corvane::hosting
