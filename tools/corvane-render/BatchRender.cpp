/*
 * Renders a batch of inputs into one folder on a pool of threads, each with its own plug-in
 * instance. run() first does what can refuse the whole batch: clashing names, loading the plug-in,
 * checking the settings, then the folder. Only then does it build the jobs and start the workers,
 * which take jobs from a shared counter. The calling thread meanwhile pumps the message loop,
 * prints the text of finished jobs and moves the progress bar. A worker hands a job over by
 * setting its finished flag; the other threads leave its text and exit code alone until then.
 */
#include "BatchRender.h"

#include "AudioFiles.h"
#include "ParameterAutomation.h"
#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "ProgressBar.h"
#include "RenderLimits.h"

#include <sstream>
#include <thread>
#include <sys/stat.h>

namespace corvane::render
{
namespace
{
// In seconds of audio summed over the batch, not of rendering time.
constexpr double shortestBatchWithProgress = 5.0;

/** Whether two paths name one file or folder, whatever links and spellings lead there. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    // Device and inode together identify a file. A path that does not exist fails stat and so
    // matches nothing, as with an output not yet rendered.
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

juce::File outputFor (const juce::File& folder, const juce::File& input)
{
    return folder.getChildFile (AudioFileFormats::outputNameFor (input, {}));
}

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}
} // namespace

// One input's render and its state. The options and seconds are set before the workers start; err
// and exitCode belong to the worker until finished is set; reported is touched by the message
// thread alone.
struct BatchRender::Job
{
    RenderOptions options;
    double seconds = 0.0;
    std::ostringstream err;
    std::atomic<double> fractionDone { 0.0 };
    std::atomic<bool> finished { false };
    bool reported = false;
    int exitCode = success;
};

BatchRender::BatchRender (const RenderOptions& optionsIn, Console consoleIn, FileRender renderFileIn)
    : options (optionsIn), console (consoleIn), renderFile (std::move (renderFileIn))
{
}

// Gives the reason to refuse the folder, or nothing. It creates a missing folder, and does so
// before the comparisons, because isSameFile() can only match what exists.
std::optional<juce::String> BatchRender::checkFolder() const
{
    const auto& folder = *options.outputFolder;

    if (folder.existsAsFile())
        return "cannot write into " + quoted (folder) + ": it is a file";

    if (! folder.isDirectory() && ! folder.createDirectory())
        return "cannot create the folder " + quoted (folder);

    for (const auto& input : options.batchInputs)
        if (isSameFile (input.getParentDirectory(), folder))
            return "cannot render into " + quoted (folder) + ": it holds the input " + quoted (input) + ", which its render would replace";

    // An input may be a link to a file in the folder, under another name than its own render's.
    for (const auto& input : options.batchInputs)
        for (const auto& other : options.batchInputs)
            if (const auto output = outputFor (folder, other); isSameFile (input, output))
                return "cannot render into " + quoted (folder) + ": the input " + quoted (input) + " is " + quoted (output)
                     + ", which the render of " + quoted (other) + " would replace";

    return std::nullopt;
}

// Makes one job per input, in input order. An input that cannot be opened still gets its job, with
// zero seconds, so it counts in the summary but carries no weight in the progress.
std::vector<std::unique_ptr<BatchRender::Job>> BatchRender::makeJobs() const
{
    std::vector<std::unique_ptr<Job>> jobs;

    for (const auto& input : options.batchInputs)
    {
        auto& job = *jobs.emplace_back (std::make_unique<Job>());
        // The copy keeps the shared settings; without the batch fields it describes a render of a
        // single file.
        job.options = options;
        job.options.batchInputs.clear();
        job.options.outputFolder.reset();
        job.options.input = input;
        job.options.output = outputFor (*options.outputFolder, input);

        auto opened = AudioFileFormats::openInput (input);

        // 480000 frames at 48000 Hz give 10 seconds.
        if (auto* reader = std::get_if<std::unique_ptr<InputFileReader>> (&opened))
            job.seconds = (double) (*reader)->lengthInSamples / (*reader)->sampleRate;
    }

    return jobs;
}

int BatchRender::run()
{
    juce::StringArray names;

    for (const auto& input : options.batchInputs)
    {
        const auto name = AudioFileFormats::outputNameFor (input, {});

        // Inputs from different folders can share a name: a/take.wav and b/take.wav would both
        // become take.wav, and one render would overwrite the other.
        if (names.contains (name))
        {
            console.err << "corvane-render: two inputs would render into '" << name << "' in " << quoted (*options.outputFolder)
                        << " (the second is '" << input.getFileName() << "')" << std::endl;
            return usageError;
        }

        names.add (name);
    }

    // The plug-in is loaded and the settings are checked against it before anything is written.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins ((size_t) std::min (options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus(),
                                                                                       (int) options.batchInputs.size()));

    // With 8 processors and no job count given, 3 inputs get 3 instances, so none would sit idle.
    // At least one input is required, as the checks below use the first instance.
    for (auto& plugin : plugins)
    {
        juce::String error;
        plugin = hosting::loadBundle (*options.plugin, loadingSampleRate, options.blockSize, error);

        if (plugin == nullptr)
        {
            console.err << "corvane-render: cannot load the plug-in: " << error << std::endl;
            return failure;
        }
    }

    auto settingsError = checkParameterValues (*plugins.front(), options.parameterValues);

    // Binding is tried here only for its error; the result is discarded.
    if (! settingsError.has_value())
        if (const auto bound = AutomationPlayer::bind (*plugins.front(), options.automations); std::holds_alternative<juce::String> (bound))
            settingsError = std::get<juce::String> (bound);

    if (settingsError.has_value())
    {
        console.err << "corvane-render: " << *settingsError << std::endl;
        return usageError;
    }

    // Comes after the settings checks, so that a usage error leaves no new folder behind.
    if (const auto error = checkFolder())
    {
        console.err << "corvane-render: " << *error << std::endl;
        return failure;
    }

    auto jobs = makeJobs();
    const auto totalSeconds = std::accumulate (jobs.begin(), jobs.end(), 0.0, [] (double sum, const auto& job) { return sum + job->seconds; });
    std::unique_ptr<ProgressBar> progressBar;

    // The threshold also keeps totalSeconds above zero wherever the bar's fraction is divided by
    // it.
    if (options.showProgress && console.errIsTerminal && totalSeconds > shortestBatchWithProgress)
        progressBar = std::make_unique<ProgressBar> (console.err, "Rendering " + juce::String (jobs.size()) + " files", totalSeconds);

    const auto printLine = [&] (const juce::String& line)
    {
        if (progressBar != nullptr)
            progressBar->printAbove (line);
        else
            console.err << line << std::endl;
    };

    std::atomic<size_t> nextJob { 0 };
    std::vector<std::thread> workers;

    for (auto& plugin : plugins)
    {
        // The captured plugin refers to the vector's element, so each thread keeps its own
        // instance. The vector, the jobs and the counter must stay in place until the threads are
        // joined.
        workers.emplace_back ([&]
        {
            // Each increment hands out an index once. With 3 jobs and 2 workers, the values 3 and
            // 4 end the two loops.
            for (auto index = nextJob++; index < jobs.size(); index = nextJob++)
            {
                auto& job = *jobs[index];
                std::ostringstream out;
                job.exitCode = renderFile (job.options, { out, job.err, false }, [&job] (double done) { job.fractionDone = done; }, *plugin);
                // Set for a failed render too, so that the bar still reaches its end.
                job.fractionDone = 1.0;
                // Must come last: this atomic store is what makes err and exitCode readable by the
                // message thread.
                job.finished = true;
            }
        });
    }

    // Counts jobs reported rather than passes, so it ends once every job's text has been printed,
    // in order of completion.
    for (size_t reported = 0; reported < jobs.size();)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        for (auto& job : jobs)
        {
            if (job->reported || ! job->finished)
                continue;

            job->reported = true;
            ++reported;

            for (const auto& line : juce::StringArray::fromLines (juce::String (job->err.str()).trimEnd()))
                printLine (line);
        }

        // Jobs weigh by their length: a finished one of 30 seconds and a half-done one of 10 give
        // (30 + 5) / 40 = 0.875.
        if (progressBar != nullptr)
            progressBar->update (std::accumulate (jobs.begin(), jobs.end(), 0.0,
                                                  [] (double sum, const auto& job) { return sum + job->seconds * job->fractionDone; })
                                 / totalSeconds);
    }

    // All jobs are finished by now, but a thread may still be leaving its loop, and the instances
    // must outlive it.
    for (auto& worker : workers)
        worker.join();

    plugins.clear();

    progressBar.reset();
    const auto failed = (int) std::count_if (jobs.begin(), jobs.end(), [] (const auto& job) { return job->exitCode != success; });
    console.out << "corvane-render: rendered " << (int) jobs.size() - failed << " of " << (int) jobs.size() << " files into "
                << quoted (*options.outputFolder) << ", " << (failed == 0 ? juce::String ("none") : juce::String (failed)) << " failed" << std::endl;
    return failed == 0 ? success : failure;
}
} // namespace corvane::render
