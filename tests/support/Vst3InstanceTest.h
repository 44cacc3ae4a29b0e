#pragma once

#include "PluginLoader.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

namespace corvane::test
{
/** A test with the built bundle's module opened and one instance of it created through the VST3
    SDK interfaces, as a host does. */
class Vst3InstanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        module = hosting::Vst3Module::open (hosting::builtBundle(), error);
        ASSERT_NE (module, nullptr) << error;
        instance = module->createInstance (error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        module.reset();
    }

    std::unique_ptr<hosting::Vst3Module> module;
    std::unique_ptr<hosting::Vst3Module::Instance> instance;
};
} // namespace corvane::test
