// Renders audio files through the built Corvane.vst3, loaded as a host loads it.
// Usage: corvane-render [options] INPUT [OUTPUT], or [options] --out-dir FOLDER INPUT...; see corvane-render --help.

#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return corvane::render::runRenderCommand (arguments, juce::File::getCurrentWorkingDirectory(),
                                              { std::cout, std::cerr, isatty (STDERR_FILENO) != 0 });
}
