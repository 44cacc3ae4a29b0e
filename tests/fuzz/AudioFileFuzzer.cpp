// libFuzzer entry point: every input is opened and read as corvane-render opens and reads an
// input audio file.

#include "AudioFileInvariants.h"

#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto problem = corvane::test::checkAudioFileBytes (data, size); problem.isNotEmpty())
    {
        std::cerr << "audio file invariant broken: " << problem << "\n";
        std::abort();
    }

    return 0;
}
