#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace corvane::render
{
/** Where a run of corvane-render writes: results and help to out, errors and progress to err. */
struct Console
{
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
};

enum ExitCode
{
    success = 0,
    failure = 1,
    usageError = 2
};

/** Runs corvane-render with its command-line arguments (without the program name). Call on the message thread. */
int runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, Console console);
} // namespace corvane::render
