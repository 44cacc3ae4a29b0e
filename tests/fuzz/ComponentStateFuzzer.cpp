// libFuzzer entry point: every input is handed to the built VST3 bundle as a host hands it a
// saved component state, through IComponent::setState and IEditController::setComponentState.

#include "ComponentStateInvariants.h"
#include "PluginLoader.h"

#include <iostream>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
corvane::hosting::Vst3Module::Instance* instance = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // All stay until the process ends: JUCE's shutdown at exit, after libFuzzer's, frees twice.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();

    juce::String error;
    static auto* module = corvane::hosting::Vst3Module::open (corvane::hosting::builtBundle(), error).release();

    if (module == nullptr || (instance = module->createInstance (error).release()) == nullptr)
    {
        std::cerr << "cannot load the bundle: " << error << "\n";
        std::abort();
    }

    return juce != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = corvane::test::checkComponentStateRestore (instance->component(), instance->controller(), data, size);

    if (problem.isNotEmpty())
    {
        std::cerr << "component state invariant broken: " << problem << "\n";
        std::abort();
    }

    return 0;
}
