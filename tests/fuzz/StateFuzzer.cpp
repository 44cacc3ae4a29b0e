// libFuzzer entry point: every input is handed to setStateInformation as a saved-state block.

#include "StateInvariants.h"

#include <iostream>

namespace
{
CorvaneAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    static CorvaneAudioProcessor instance;
    processor = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto problem = corvane::test::checkStateRestore (*processor, data, size); problem.isNotEmpty())
    {
        std::cerr << "state invariant broken: " << problem << "\n";
        std::abort();
    }

    return 0;
}
