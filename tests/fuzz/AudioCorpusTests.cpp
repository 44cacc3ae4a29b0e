// The input-file fuzzer's invariants over its seed corpus and over every input it ever failed on.

#include "AudioFileInvariants.h"

#include <gtest/gtest.h>

namespace
{
TEST (AudioFileCorpus, EveryStoredInputKeepsTheInvariants)
{
    int inputs = 0;

    for (const auto* folder : { CORVANE_AUDIO_FUZZ_CORPUS_DIR, CORVANE_AUDIO_FUZZ_REGRESSIONS_DIR })
    {
        for (const auto& file : juce::File (folder).findChildFiles (juce::File::findFiles, false))
        {
            EXPECT_EQ (corvane::test::checkAudioFileRead (file), juce::String()) << file.getFileName();
            ++inputs;
        }
    }

    EXPECT_GT (inputs, 10);
}
} // namespace
