// Renders audio files through the built Corvane.vst3, loaded as a host loads it.
// Usage: corvane-render [options] INPUT [OUTPUT], or [options] --out-dir FOLDER INPUT...; see corvane-render --help.

#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

namespace
{
/** Whether text is UTF-8: no stray continuation bytes, no sequence cut short. */
bool isUtf8 (const char* text)
{
    for (const auto* byte = reinterpret_cast<const unsigned char*> (text); *byte != 0;)
    {
        const auto length = *byte < 0x80 ? 1 : (*byte >> 5) == 0x6 ? 2 : (*byte >> 4) == 0xe ? 3 : (*byte >> 3) == 0x1e ? 4 : 0;

        if (length == 0)
            return false;

        for (int i = 1; i < length; ++i)
            if ((byte[i] & 0xc0) != 0x80)
                return false;

        byte += length;
    }

    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
    {
        // A name that is not UTF-8 would be changed on its way to the file system, and not be found.
        if (! isUtf8 (argv[i]))
        {
            std::cerr << "corvane-render: the argument '" << argv[i] << "' is not UTF-8, which file names must be here; rename the file"
                      << std::endl;
            return 2;
        }

        arguments.add (juce::String::fromUTF8 (argv[i]));
    }

    return corvane::render::runRenderCommand (arguments, juce::File::getCurrentWorkingDirectory(),
                                              { std::cout, std::cerr, isatty (STDERR_FILENO) != 0 });
}
