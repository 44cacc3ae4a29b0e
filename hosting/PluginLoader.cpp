/*
 * Finds and instantiates the built plug-in bundles through JUCE's hosting classes. The VST3 path
 * scans the bundle for a description and creates the instance from it; the LV2 path does both in
 * one function. Failures come back as an empty result with the reason in the caller's error
 * string, so callers test the result first.
 */
#include "PluginLoader.h"

namespace corvane::hosting
{
juce::File builtBundle()
{
    return juce::File (CORVANE_VST3_BUNDLE);
}

std::optional<juce::PluginDescription> describeBundle (const juce::File& bundle, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return std::nullopt;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    // Guards the dereference below, as getFirst() gives null for an empty array.
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return std::nullopt;
    }

    // Returns a copy, because the array deletes its descriptions when this function ends. Where a
    // bundle holds several types, the first one found is taken.
    return *types.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error)
{
    const auto description = describeBundle (bundle, error);

    // The error text was already set by describeBundle.
    if (! description.has_value())
        return nullptr;

    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

juce::File builtLv2Bundle()
{
    return juce::File (CORVANE_LV2_BUNDLE);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2Bundle (const juce::File& bundle,
                                                          double sampleRate,
                                                          int blockSize,
                                                          juce::String& error)
{
    if (! bundle.isDirectory())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no LV2 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    return format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The match is exact and case-sensitive; with duplicate names the first parameter in the
    // plug-in's order wins.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}
} // namespace corvane::hosting
