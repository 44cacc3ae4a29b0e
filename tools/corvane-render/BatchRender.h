#pragma once

#include "OfflineRenderer.h"
#include "RenderCommand.h"
#include "RenderOptions.h"

namespace corvane::render
{
/** Renders many inputs into one folder under their own names, one after another, each by its
    own run of the single-file render, with one progress bar for the whole batch. A file that
    fails is reported and the others go on. */
class BatchRender
{
public:
    /** Renders one file as corvane-render does for INPUT OUTPUT, telling its progress; returns its exit code. */
    using FileRender = std::function<int (const RenderOptions& file, Console console, const OfflineRenderer::ProgressListener& progress)>;

    BatchRender (const RenderOptions& options, Console console, FileRender renderFile);

    int run();

private:
    struct Job
    {
        RenderOptions options;
        double seconds = 0.0;
    };

    std::optional<juce::String> checkFolder() const;
    std::vector<Job> makeJobs() const;

    const RenderOptions& options;
    Console console;
    FileRender renderFile;
};
} // namespace corvane::render
