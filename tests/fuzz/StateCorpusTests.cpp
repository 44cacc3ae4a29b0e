// The state fuzzer's invariants over its seed corpus and over every input it ever failed on.

#include "StateInvariants.h"

#include <gtest/gtest.h>

namespace
{
TEST (StateCorpus, EveryStoredInputKeepsTheInvariants)
{
    int inputs = 0;

    for (const auto* folder : { CORVANE_FUZZ_CORPUS_DIR, CORVANE_FUZZ_REGRESSIONS_DIR })
    {
        for (const auto& file : juce::File (folder).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock block;
            ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();

            CorvaneAudioProcessor processor;
            EXPECT_EQ (corvane::test::checkStateRestore (processor, block.getData(), block.getSize()), juce::String())
                << file.getFileName();
            ++inputs;
        }
    }

    EXPECT_GT (inputs, 10);
}
} // namespace
