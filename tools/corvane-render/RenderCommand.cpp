/*
 * Turns a command line into printed text, one render or a batch, and returns the exit code.
 * Parsing comes first; help, the preset list and the version are answered before a plug-in is
 * looked for, and then the output folder decides between a batch and a single run. Either way a
 * file goes through a run object that checks the output's name, sets up the plug-in, checks the
 * files, renders into a partial file, draws the plot if asked and only then commits. The settings
 * text, the automation and the count of unusable samples are kept in that object between these
 * steps.
 */
#include "RenderCommand.h"

#include "AudioFiles.h"
#include "BatchRender.h"
#include "BundleLocation.h"
#include "MessageThread.h"
#include "OfflineRenderer.h"
#include "ParameterAutomation.h"
#include "ParameterSettings.h"
#include "PartialFile.h"
#include "PluginLoader.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "RenderLimits.h"
#include "RenderPlot.h"

namespace corvane::render
{
namespace
{
// Compared with >, so an input of exactly 5 seconds still gets no bar. The help text states this
// number by hand and has to change with it.
constexpr double shortestInputWithProgress = 5.0;

/** The plug-in's current settings as a plot title: "Detune 5 (19 cents), Warmth automated, ...". */
juce::String describeSettings (juce::AudioPluginInstance& plugin, const std::vector<ParameterAutomation>& automations)
{
    juce::StringArray parts;

    for (const auto* name : { "Detune", "Warmth", "Dry Wet", "Output" })
    {
        if (auto* parameter = hosting::findParameter (plugin, name))
        {
            const auto text = parameter->getCurrentValueAsText();

            // The automation test comes first because the plug-in holds only the automation's
            // value at time 0 when this runs, which would mislead as a title for the whole render.
            // An automated Detune therefore shows no step and no cents.
            if (std::any_of (automations.begin(), automations.end(), [name] (const auto& automation) { return automation.parameterName == name; }))
                parts.add (juce::String (name) + " automated");
            else if (juce::String (name) == "Detune")
                parts.add ("Detune " + text + " (" + juce::String (centsForDetuneStep (text.getIntValue())) + " cents)");
            else
                parts.add (juce::String (name) + " " + text + (juce::String (name) == "Output" ? " dB" : " %"));
        }
    }

    return parts.joinIntoString (", ");
}

juce::String describeFormat (const juce::AudioFormatReader& reader, juce::int64 unusableSamples)
{
    // A rate of 48000 leaves no remainder and prints as "48 kHz"; 44100 leaves 100 and prints with
    // one decimal as "44.1 kHz".
    const auto wholeKilohertz = juce::exactlyEqual (std::fmod (reader.sampleRate, 1000.0), 0.0);
    return juce::String (reader.sampleRate / 1000.0, wholeKilohertz ? 0 : 1) + " kHz, "
         + (reader.numChannels == 1 ? "mono" : "stereo") + ", "
         + juce::String ((double) reader.lengthInSamples / reader.sampleRate, 2) + " s"
         + (unusableSamples > 0 ? ", " + juce::String (unusableSamples) + " samples not finite or huge, as silence" : juce::String());
}

juce::String describeBundleCandidates()
{
    juce::StringArray paths;

    for (const auto& candidate : bundleCandidates (BundleSearch::forThisProgram()))
        paths.add (candidate.getFullPathName());

    return paths.joinIntoString (", ");
}

/** One file rendered, through an instance of the plug-in of its own or one that it is lent. The
    plug-in is set up on the message thread, so that a batch can render on other threads. */
class RenderRun
{
public:
    // The options are held by reference and must outlive the run. A lent plug-in is held as a
    // plain pointer and stays the lender's to destroy; without one, setUpPlugin() loads an
    // instance that this object owns.
    RenderRun (const RenderOptions& optionsIn, Console consoleIn, OfflineRenderer::ProgressListener progressIn = {},
               juce::AudioPluginInstance* lentPlugin = nullptr)
        : options (optionsIn), console (consoleIn), progress (std::move (progressIn)), plugin (lentPlugin)
    {
    }

    int run()
    {
        // Checked before the plug-in is loaded, so that a wrong extension is reported as a usage
        // error without that cost.
        const auto outputFormat = AudioFileFormats::formatForOutput (options.output);

        if (! outputFormat.has_value())
            return fail (usageError, "cannot write '" + options.output.getFullPathName() + "': the output's name must end in "
                                         + AudioFileFormats::outputExtensions());

        // The settings are checked against the plug-in before any file is opened; it is prepared
        // for the input's rate when it renders.
        std::optional<std::pair<int, juce::String>> setUpError;
        // The lambda writes its result to a local variable by reference, so the call has to be
        // over before the next line reads it.
        callOnMessageThread ([&] { setUpError = setUpPlugin(); });

        if (setUpError.has_value())
            return fail (setUpError->first, setUpError->second);

        juce::String shortfall;
        auto opened = AudioFileFormats::openInput (options.input, &shortfall);

        if (auto* error = std::get_if<FileError> (&opened))
            return fail (failure, error->message);

        if (shortfall.isNotEmpty())
            console.err << "corvane-render: " << shortfall << std::endl;

        auto reader = std::move (std::get<std::unique_ptr<InputFileReader>> (opened));

        // Writing a target replaces what is there, so an output or plot that names the input would
        // destroy it. Both targets pass this test before either is tested for writing, and the
        // output is wrapped in an optional so that the list holds one type.
        for (const auto& target : { std::optional<juce::File> (options.output), options.plot })
            if (target.has_value())
                if (auto error = checkNotTheInput (options.input, *target))
                    return fail (failure, error->message);

        for (const auto& target : { std::optional<juce::File> (options.output), options.plot })
            if (target.has_value())
                if (auto error = checkWritable (*target))
                    return fail (failure, error->message);

        // Has to come before render(), which creates this run's own partial file beside the
        // output; that one would otherwise be listed as left over.
        for (const auto& target : { std::optional<juce::File> (options.output), options.plot })
            if (target.has_value())
                noteLeftPartialFiles (*target);

        if (reader->numChannels == 1 && ! options.monoAsStereo)
            console.err << "corvane-render: note: '" << options.input.getFileName()
                        << "' is mono, so its render is mono with only the lower of the two voices; --stereo renders both into a stereo file"
                        << std::endl;

        // Owns the partial output once render() succeeds. A failing return after that destroys it
        // uncommitted, which removes the partial file and leaves an existing output as it was.
        std::unique_ptr<AtomicAudioFileWriter> writer;

        if (const auto renderError = render (*reader, *outputFormat, writer))
            return fail (failure, *renderError);

        // The plot is drawn from the finished output before it takes its name, so that a plot
        // that fails leaves no output.
        if (options.plot.has_value())
            if (const auto plotError = plot (*reader, writer->partialFile()))
                return fail (failure, *plotError);

        if (auto error = writer->commit())
            return fail (failure, error->message);

        return success;
    }

private:
    /** Loads the plug-in unless one is lent, and sets it as asked: an exit code and a message when that fails. */
    std::optional<std::pair<int, juce::String>> setUpPlugin()
    {
        // From here on the plain pointer is used for a lent and an owned plug-in alike. The
        // bundle's path is read only when none is lent, and runRenderCommand() has filled it in by
        // then.
        if (plugin == nullptr)
        {
            juce::String error;
            ownPlugin = hosting::loadBundle (*options.plugin, loadingSampleRate, options.blockSize, error);
            plugin = ownPlugin.get();

            if (plugin == nullptr)
                return std::pair { (int) failure, "cannot load the plug-in: " + error };
        }

        // Parsing accepts any finite number for a setting, so its range is tested only here. A
        // value that is refused counts as the user's mistake and gives exit code 2, where a failed
        // load gives 1.
        if (auto rangeError = applyParameterValues (*plugin, options.parameterValues))
            return std::pair { (int) usageError, *rangeError };

        auto bound = AutomationPlayer::bind (*plugin, options.automations);

        if (auto* automationError = std::get_if<juce::String> (&bound))
            return std::pair { (int) usageError, *automationError };

        automation = std::move (std::get<AutomationPlayer> (bound));
        automation.applyAt (0.0); // in place before the plug-in is prepared, as the fixed values are
        // Taken here, while still on the message thread and with the settings in place; plot()
        // runs later and reads this text instead of the plug-in.
        settingsText = describeSettings (*plugin, options.automations);
        return std::nullopt;
    }

    /** Says what of the input the output cannot keep: its encoding, or metadata that its format does not hold. */
    void noteWhatIsNotKept (const InputFileReader& reader, const OutputFormat& format, SampleFormat written, const juce::StringArray& dropped) const
    {
        const auto encoding = reader.encodingName();

        if (encoding.isNotEmpty())
            console.err << "corvane-render: note: '" << options.input.getFileName() << "' holds " << encoding << " samples; '"
                        << options.output.getFileName() << "' gets " << written.describe() << std::endl;
        else if (! (written == reader.samples()))
            console.err << "corvane-render: note: '" << options.input.getFileName() << "' holds " << reader.samples().describe() << ", which "
                        << format.name << " files do not; '" << options.output.getFileName() << "' gets " << written.describe() << std::endl;

        if (! dropped.isEmpty())
            console.err << "corvane-render: note: " << format.name << " files do not hold " << FileMetadata::describe (dropped) << " of '"
                        << options.input.getFileName() << "', which '" << options.output.getFileName() << "' goes without" << std::endl;
    }

    /** Renders into a writer, which holds the finished output when this succeeds. */
    std::optional<juce::String> render (InputFileReader& reader, const OutputFormat& outputFormat, std::unique_ptr<AtomicAudioFileWriter>& finished)
    {
        OfflineRenderer renderer (*plugin, { options.blockSize, options.compensateLatency, options.monoAsStereo });
        const auto sampleFormat = AudioFileFormats::sampleFormatFor (outputFormat, reader);
        auto created = AtomicAudioFileWriter::create (options.output, outputFormat, reader.sampleRate, renderer.outputChannelsFor (reader),
                                                      sampleFormat, renderer.framesFor (reader), options.dither);

        if (auto* error = std::get_if<FileError> (&created))
            return error->message;

        // A reference to the object itself, not to its pointer, so it stays valid for the
        // callbacks. Until the last lines the writer belongs to this function, and an early return
        // destroys it with its partial file.
        auto& writer = *std::get<std::unique_ptr<AtomicAudioFileWriter>> (created);
        noteWhatIsNotKept (reader, outputFormat, sampleFormat, writer.copyMetadata (reader.metadata()));
        const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
        std::unique_ptr<ProgressBar> progressBar;

        if (options.showProgress && console.errIsTerminal && seconds > shortestInputWithProgress)
            progressBar = std::make_unique<ProgressBar> (console.err, "Rendering", seconds);

        // Three callbacks join the renderer to the rest: one hands rendered samples to the writer
        // and returns whether that worked, one reports progress to the bar and to a listener if
        // there is one, and one moves the automation. Positions are in samples at the input's
        // rate, so 96000 at 48 kHz applies the values for 2.0 seconds.
        const auto result = renderer.render (
            reader,
            [&writer] (const juce::AudioBuffer<float>& buffer, int start, int num) { return writer.write (buffer, start, num); },
            [this, &progressBar] (double done)
            {
                if (progressBar != nullptr)
                    progressBar->update (done);

                if (progress)
                    progress (done);
            },
            [this, &reader] (juce::int64 position) { automation.applyAt ((double) position / reader.sampleRate); });
        progressBar.reset();

        // The causes are asked for from the most specific to the least. A failed write also makes
        // the callback return false, so the writer's own message, such as a full disk, has to come
        // before the renderer's general one.
        if (auto error = writer.error())
            return error->message;

        // Tested even when the renderer reports success, because a render of a file that shrank is
        // refused in either case.
        if (reader.shrankWhileRead())
            return "cannot read '" + options.input.getFullPathName() + "': it became shorter while it was read (another program changed it); nothing was written";

        if (! result.completed)
            return "rendering '" + options.input.getFullPathName() + "' failed: " + result.error;

        // Needed before plot() opens the partial file by its path, and it brings out errors that
        // show only when the last data is written.
        if (auto error = writer.finish())
            return error->message;

        unusableInputSamples = result.unusableInputSamples;

        if (result.unusableInputSamples > 0)
            console.err << "corvane-render: note: " << result.unusableInputSamples << " samples of '" << options.input.getFileName()
                        << "' are not finite (NaN or infinite) or of 2^100 or more; they were rendered as silence" << std::endl;

        if (const auto clipped = writer.clippedSamples(); clipped > 0)
            console.err << "corvane-render: warning: " << clipped << " of the " << result.outputLength * renderer.outputChannelsFor (reader)
                        << " samples of '" << options.output.getFileName() << "' lay beyond full scale and were clipped to it; "
                        << (reader.samples().floatingPoint ? "a .wav output keeps them, in floating point" : "a lower --output keeps them")
                        << std::endl;

        finished = std::move (std::get<std::unique_ptr<AtomicAudioFileWriter>> (created));
        return std::nullopt;
    }

    std::optional<juce::String> plot (juce::AudioFormatReader& inputReader, const juce::File& renderedFile)
    {
        auto opened = AudioFileFormats::openInput (renderedFile);

        if (auto* error = std::get_if<FileError> (&opened))
            return error->message;

        auto input = SignalAnalysis::of (inputReader);
        const auto output = SignalAnalysis::of (*std::get<std::unique_ptr<InputFileReader>> (opened));

        if (input.channels.size() < output.channels.size()) // a mono input rendered in stereo fed both channels
            input.channels.push_back (input.channels.front());

        const RenderPlot picture (input, output, "Corvane: " + settingsText,
                                  options.input.getFileName() + " (" + describeFormat (inputReader, unusableInputSamples) + ")" + juce::String::fromUTF8 (" \xe2\x86\x92 ")
                                      + options.output.getFileName());

        if (auto error = RenderPlot::savePng (picture.draw(), *options.plot))
            return error->message;

        return std::nullopt;
    }

    /** Names the partial files of a target that lie beside it, which are not this run's to remove. */
    void noteLeftPartialFiles (const juce::File& target) const
    {
        juce::StringArray names;

        for (const auto& partial : PartialFile::findBeside (target))
            names.add ("'" + partial.getFileName() + "'");

        names.sort (false);
        const auto one = names.size() == 1;

        if (! names.isEmpty())
            console.err << "corvane-render: note: the partial " << (one ? "file " : "files ") << names.joinIntoString (", ") << " beside '"
                        << target.getFullPathName() << (one ? "' is left by a render" : "' are left by renders")
                        << " that SIGKILL stopped (or that still run); corvane-render leaves " << (one ? "it" : "them") << " for you to remove"
                        << std::endl;
    }

    int fail (int code, const juce::String& message) const
    {
        console.err << "corvane-render: " << message << std::endl;
        return code;
    }

    const RenderOptions& options;
    Console console;
    OfflineRenderer::ProgressListener progress;
    // Declared before the automation that is bound to the plug-in: members are destroyed in
    // reverse order, so the automation goes first. It stays empty when a plug-in is lent.
    std::unique_ptr<juce::AudioPluginInstance> ownPlugin;
    juce::AudioPluginInstance* plugin;
    AutomationPlayer automation;
    juce::String settingsText;
    juce::int64 unusableInputSamples = 0;
};
} // namespace

int runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, Console console)
{
    const auto parsed = parseRenderOptions (arguments, workingDirectory);

    if (const auto* error = std::get_if<UsageError> (&parsed))
    {
        console.err << "corvane-render: " << error->message << " (see corvane-render --help)" << std::endl;
        return usageError;
    }

    // A copy, because the plug-in's path may be filled in below. It lives until the function
    // returns, which the runs that refer to it rely on.
    auto options = std::get<RenderOptions> (parsed);

    // Help wins over the preset list, and the list over the version, when more than one is asked
    // for.
    if (options.showHelp)
    {
        console.out << renderHelpText();
        return success;
    }

    if (options.listPresets)
    {
        console.out << presetListText();
        return success;
    }

    if (options.showVersion)
    {
        console.out << "corvane-render " << CORVANE_VERSION << std::endl;
        return success;
    }

    if (! options.plugin.has_value())
        options.plugin = findBundle (BundleSearch::forThisProgram());

    if (! options.plugin.has_value())
    {
        console.err << "corvane-render: no Corvane.vst3 installed (looked for " << describeBundleCandidates()
                    << "); install it, or give --plugin PATH" << std::endl;
        return failure;
    }

    // Each file of a batch gets its own run, with options, console and plug-in supplied by the
    // batch, and goes through the same steps as a single render.
    if (options.outputFolder.has_value())
        return BatchRender (options, console,
                            [] (const RenderOptions& file, Console fileConsole, const OfflineRenderer::ProgressListener& progress,
                                juce::AudioPluginInstance& plugin) { return RenderRun (file, fileConsole, progress, &plugin).run(); })
            .run();

    return RenderRun (options, console).run();
}
} // namespace corvane::render
