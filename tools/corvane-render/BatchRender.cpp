#include "BatchRender.h"

#include "AudioFiles.h"
#include "ProgressBar.h"

#include <sstream>
#include <sys/stat.h>

namespace corvane::render
{
namespace
{
constexpr double shortestBatchWithProgress = 5.0;

bool isSameFolder (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}
} // namespace

BatchRender::BatchRender (const RenderOptions& optionsIn, Console consoleIn, FileRender renderFileIn)
    : options (optionsIn), console (consoleIn), renderFile (std::move (renderFileIn))
{
}

std::optional<juce::String> BatchRender::checkFolder() const
{
    const auto& folder = *options.outputFolder;

    if (folder.existsAsFile())
        return "cannot write into " + quoted (folder) + ": it is a file";

    if (! folder.isDirectory() && ! folder.createDirectory())
        return "cannot create the folder " + quoted (folder);

    for (const auto& input : options.batchInputs)
        if (isSameFolder (input.getParentDirectory(), folder))
            return "cannot render into " + quoted (folder) + ": it holds the input " + quoted (input) + ", which its render would replace";

    return std::nullopt;
}

std::vector<BatchRender::Job> BatchRender::makeJobs() const
{
    AudioFileFormats formats;
    std::vector<Job> jobs;

    for (const auto& input : options.batchInputs)
    {
        auto& job = jobs.emplace_back();
        job.options = options;
        job.options.batchInputs.clear();
        job.options.outputFolder.reset();
        job.options.input = input;
        job.options.output = options.outputFolder->getChildFile (input.getFileName());

        auto opened = formats.openInput (input);

        if (auto* reader = std::get_if<std::unique_ptr<juce::AudioFormatReader>> (&opened))
            job.seconds = (double) (*reader)->lengthInSamples / (*reader)->sampleRate;
    }

    return jobs;
}

int BatchRender::run()
{
    juce::StringArray names;

    for (const auto& input : options.batchInputs)
    {
        if (names.contains (input.getFileName()))
        {
            console.err << "corvane-render: two inputs are named '" << input.getFileName() << "', and their renders would be one file in "
                        << quoted (*options.outputFolder) << std::endl;
            return usageError;
        }

        names.add (input.getFileName());
    }

    if (const auto error = checkFolder())
    {
        console.err << "corvane-render: " << *error << std::endl;
        return failure;
    }

    const auto jobs = makeJobs();
    const auto totalSeconds = std::accumulate (jobs.begin(), jobs.end(), 0.0, [] (double sum, const Job& job) { return sum + job.seconds; });
    std::unique_ptr<ProgressBar> progressBar;

    if (options.showProgress && console.errIsTerminal && totalSeconds > shortestBatchWithProgress)
        progressBar = std::make_unique<ProgressBar> (console.err, "Rendering " + juce::String (jobs.size()) + " files", totalSeconds);

    double secondsDone = 0.0;
    int failed = 0;

    for (const auto& job : jobs)
    {
        std::ostringstream out, err;
        const auto exitCode = renderFile (job.options, { out, err, false },
                                          [&] (double done)
                                          {
                                              if (progressBar != nullptr)
                                                  progressBar->update ((secondsDone + done * job.seconds) / totalSeconds);
                                          });
        secondsDone += job.seconds;
        failed += exitCode == success ? 0 : 1;

        for (const auto& line : juce::StringArray::fromLines (juce::String (err.str()).trimEnd()))
        {
            if (progressBar != nullptr)
                progressBar->printAbove (line);
            else
                console.err << line << std::endl;
        }
    }

    progressBar.reset();
    console.out << "corvane-render: rendered " << (int) jobs.size() - failed << " of " << (int) jobs.size() << " files into "
                << quoted (*options.outputFolder) << ", " << (failed == 0 ? juce::String ("none") : juce::String (failed)) << " failed" << std::endl;
    return failed == 0 ? success : failure;
}
} // namespace corvane::render
