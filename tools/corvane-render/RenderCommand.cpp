#include "RenderCommand.h"

#include "AudioFiles.h"
#include "BundleLocation.h"
#include "OfflineRenderer.h"
#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "RenderPlot.h"

namespace corvane::render
{
namespace
{
constexpr double shortestInputWithProgress = 5.0;

/** The plug-in's current settings as a plot title: "Detune 5 (19 cents), Warmth 0 %, ...". */
juce::String describeSettings (juce::AudioPluginInstance& plugin)
{
    juce::StringArray parts;

    for (const auto* name : { "Detune", "Warmth", "Dry Wet", "Output" })
    {
        if (auto* parameter = hosting::findParameter (plugin, name))
        {
            const auto text = parameter->getCurrentValueAsText();

            if (juce::String (name) == "Detune")
                parts.add ("Detune " + text + " (" + juce::String (centsForDetuneStep (text.getIntValue())) + " cents)");
            else
                parts.add (juce::String (name) + " " + text + (juce::String (name) == "Output" ? " dB" : " %"));
        }
    }

    return parts.joinIntoString (", ");
}

juce::String describeFormat (const juce::AudioFormatReader& reader)
{
    const auto wholeKilohertz = juce::exactlyEqual (std::fmod (reader.sampleRate, 1000.0), 0.0);
    return juce::String (reader.sampleRate / 1000.0, wholeKilohertz ? 0 : 1) + " kHz, "
         + (reader.numChannels == 1 ? "mono" : "stereo") + ", "
         + juce::String ((double) reader.lengthInSamples / reader.sampleRate, 2) + " s";
}

class RenderRun
{
public:
    RenderRun (const RenderOptions& optionsIn, Console consoleIn) : options (optionsIn), console (consoleIn) {}

    int run()
    {
        auto opened = formats.openInput (options.input);

        if (auto* error = std::get_if<FileError> (&opened))
            return fail (failure, error->message);

        auto reader = std::move (std::get<std::unique_ptr<juce::AudioFormatReader>> (opened));
        auto* outputFormat = formats.formatForOutput (options.output);

        if (outputFormat == nullptr)
            return fail (usageError, "cannot write '" + options.output.getFullPathName() + "': the output's name must end in .wav, .aif, .aiff or .flac");

        for (const auto& target : { std::optional<juce::File> (options.output), options.plot })
            if (target.has_value())
                if (auto error = checkWritable (*target))
                    return fail (failure, error->message);

        const auto bundle = options.plugin.has_value() ? options.plugin : findBundle (BundleSearch::forThisProgram());

        if (! bundle.has_value())
            return fail (failure, "no Corvane.vst3 installed (looked for " + describeCandidates() + "); install it, or give --plugin PATH");

        juce::String error;
        auto plugin = hosting::loadBundle (*bundle, reader->sampleRate, options.blockSize, error);

        if (plugin == nullptr)
            return fail (failure, "cannot load the plug-in: " + error);

        if (auto rangeError = applyParameterValues (*plugin, options.parameterValues))
            return fail (usageError, *rangeError);

        if (const auto renderError = render (*plugin, *reader, *outputFormat))
            return fail (failure, *renderError);

        if (options.plot.has_value())
            if (const auto plotError = plot (*plugin, *reader))
                return fail (failure, *plotError);

        return success;
    }

private:
    std::optional<juce::String> render (juce::AudioPluginInstance& plugin, juce::AudioFormatReader& reader, juce::AudioFormat& outputFormat)
    {
        auto created = AtomicAudioFileWriter::create (options.output, outputFormat, reader.sampleRate, (int) reader.numChannels,
                                                      AudioFileFormats::bitDepthFor (outputFormat, (int) reader.bitsPerSample));

        if (auto* error = std::get_if<FileError> (&created))
            return error->message;

        auto& writer = *std::get<std::unique_ptr<AtomicAudioFileWriter>> (created);
        const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
        std::unique_ptr<ProgressBar> progressBar;

        if (options.showProgress && console.errIsTerminal && seconds > shortestInputWithProgress)
            progressBar = std::make_unique<ProgressBar> (console.err, "Rendering", seconds);

        OfflineRenderer renderer (plugin, { options.blockSize, options.compensateLatency });
        const auto result = renderer.render (reader,
                                             [&writer] (const juce::AudioBuffer<float>& buffer, int start, int num)
                                             { return writer.write (buffer, start, num); },
                                             [&progressBar] (double done)
                                             {
                                                 if (progressBar != nullptr)
                                                     progressBar->update (done);
                                             });
        progressBar.reset();

        if (! result.completed)
            return "rendering '" + options.input.getFullPathName() + "' failed: " + result.error;

        if (auto error = writer.commit())
            return error->message;

        return std::nullopt;
    }

    std::optional<juce::String> plot (juce::AudioPluginInstance& plugin, juce::AudioFormatReader& inputReader)
    {
        auto opened = formats.openInput (options.output);

        if (auto* error = std::get_if<FileError> (&opened))
            return error->message;

        const auto input = SignalAnalysis::of (inputReader);
        const auto output = SignalAnalysis::of (*std::get<std::unique_ptr<juce::AudioFormatReader>> (opened));
        const RenderPlot picture (input, output, "Corvane: " + describeSettings (plugin),
                                  options.input.getFileName() + " (" + describeFormat (inputReader) + ")" + juce::String::fromUTF8 (" \xe2\x86\x92 ")
                                      + options.output.getFileName());

        if (auto error = RenderPlot::savePng (picture.draw(), *options.plot))
            return error->message;

        return std::nullopt;
    }

    static juce::String describeCandidates()
    {
        juce::StringArray paths;

        for (const auto& candidate : bundleCandidates (BundleSearch::forThisProgram()))
            paths.add (candidate.getFullPathName());

        return paths.joinIntoString (", ");
    }

    int fail (int code, const juce::String& message) const
    {
        console.err << "corvane-render: " << message << std::endl;
        return code;
    }

    const RenderOptions& options;
    Console console;
    AudioFileFormats formats;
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

    const auto& options = std::get<RenderOptions> (parsed);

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

    return RenderRun (options, console).run();
}
} // namespace corvane::render
