/*
 * Gives each test a freshly loaded plug-in and finds its parameters by name. Loading is static and
 * hands over ownership, so a test can also create further instances and query them through the
 * static lookup.
 */
#pragma once

#include "PluginLoader.h"

#include <gtest/gtest.h>

namespace corvane::test
{
/** A fixture holding one instance of the built bundle, loaded through JUCE's VST3 hosting. */
class HostedPlugin : public testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override { plugin = load(); }

    // A failed load is recorded as a test failure with the loader's error text, and the result is
    // then null.
    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = corvane::hosting::loadBundle (corvane::hosting::builtBundle(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::AudioProcessorParameter& parameter (const juce::String& name) const { return parameter (*plugin, name); }

    static juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        auto* p = corvane::hosting::findParameter (instance, name);
        EXPECT_NE (p, nullptr) << name;
        return *p;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace corvane::test
