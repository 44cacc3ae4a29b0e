// Loads the built Corvane.vst3 through the VST3 host path and drives it the way careless hosts do,
// checking every answer; see TortureRun for what happens on which thread.
//
// Usage: corvane-torture-host [--seconds S] [--seed N] [--first-segment N] [--bundle path/to/Corvane.vst3]
//                             [--no-editor] [--blocks-beyond-maximum] [--fresh-audio-threads]

#include "PluginLoader.h"
#include "TortureRun.h"

#include <X11/Xlib.h>

#include <iostream>

namespace
{
// Like any host application, the program makes Xlib safe for the plug-in's own threads before
// anything opens a display, and keeps the errors of windows without a window manager from
// ending the process. (JUCE does both itself only in a JUCEApplication.)
void prepareXlib()
{
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

std::optional<corvane::torture::TortureOptions> parseOptions (const juce::StringArray& arguments)
{
    corvane::torture::TortureOptions options;
    options.bundle = corvane::hosting::builtBundle();
    options.editor = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();

        if (argument == "--seconds" && hasValue)
            options.seconds = arguments[++i].getDoubleValue();
        else if (argument == "--seed" && hasValue)
            options.seed = (std::uint64_t) arguments[++i].getLargeIntValue();
        else if (argument == "--first-segment" && hasValue)
            options.firstSegment = arguments[++i].getIntValue();
        else if (argument == "--bundle" && hasValue)
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[++i]);
        else if (argument == "--no-editor")
            options.editor = false;
        else if (argument == "--blocks-beyond-maximum")
            options.blocksBeyondMaximum = true;
        else if (argument == "--fresh-audio-threads")
            options.freshAudioThreads = true;
        else
            return std::nullopt;
    }

    return options;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto options = parseOptions (arguments);

    if (! options.has_value())
    {
        std::cerr << "usage: corvane-torture-host [--seconds S] [--seed N] [--first-segment N] "
                     "[--bundle path/to/Corvane.vst3] [--no-editor] [--blocks-beyond-maximum] [--fresh-audio-threads]\n";
        return 2;
    }

    prepareXlib();
    const juce::ScopedJuceInitialiser_GUI juce;
    corvane::torture::TortureRun run (*options);
    return run.run();
}
