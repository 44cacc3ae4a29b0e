// libFuzzer entry point: every input is handed to setStateInformation as a saved-state block.

#include "StateInvariants.h"

#include <iostream>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
CorvaneAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Both stay until the process ends: JUCE's shutdown at exit, after libFuzzer's, frees twice.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();

    // No message loop runs here; once told to stop, the message manager drops the messages that
    // parameter changes post instead of queueing them for ever.
    juce::MessageManager::getInstance()->stopDispatchLoop();

    static auto* instance = new CorvaneAudioProcessor();
    processor = instance;
    return juce != nullptr ? 0 : 1;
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
