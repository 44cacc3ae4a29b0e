#pragma once

#include "OfflineRenderer.h"
#include "RenderCommand.h"
#include "RenderOptions.h"

namespace corvane::render
{
/** Renders many inputs into one folder under their own names, several at a time: each job is a
    worker thread with its own instance of the plug-in, which renders one file after another as
    the single-file render does, while the message thread serves the plug-ins' set-up and draws
    one progress bar for the whole batch. A file that fails is reported and the others go on.

    The instances are loaded before the workers start and destroyed after they end, outside the
    message loop: JUCE's VST3 hosting shares one run loop among its instances, which, destroyed
    with the last of them inside a dispatch, can still be called in that dispatch. */
class BatchRender
{
public:
    /** Renders one file with the plug-in as corvane-render does for INPUT OUTPUT, telling its progress; returns its exit code. */
    using FileRender = std::function<int (const RenderOptions& file, Console console, const OfflineRenderer::ProgressListener& progress,
                                          juce::AudioPluginInstance& plugin)>;

    BatchRender (const RenderOptions& options, Console console, FileRender renderFile);

    /** Call on the message thread. */
    int run();

private:
    struct Job;

    std::optional<juce::String> checkFolder() const;
    std::vector<std::unique_ptr<Job>> makeJobs() const;

    const RenderOptions& options;
    Console console;
    FileRender renderFile;
};
} // namespace corvane::render
