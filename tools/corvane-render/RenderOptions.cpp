/*
 * Reads the command line into a set of options, or into the first usage error it meets, without
 * loading the plug-in or opening an input. One loop hands each argument to a branch that stores a
 * flag, a value or a path. After it, preset values, single settings and automations are merged and
 * tested against each other, and the paths become either a batch or one input and output. The help
 * text and the preset list are built here too.
 */
#include "RenderOptions.h"

#include "AudioFiles.h"
#include "FactoryPresets.h"
#include "RenderLimits.h"

namespace corvane::render
{
namespace
{
struct ParameterOption
{
    const char* option;
    const char* parameterName;
};

// Adding a row here makes both the option and --automate accept it, but the names in
// addAutomation()'s error and in the help text are written out by hand.
const ParameterOption parameterOptions[] = {
    { "--detune", "Detune" },
    { "--warmth", "Warmth" },
    { "--mix", "Dry Wet" },
    { "--output", "Output" },
};

constexpr int largestBlockSize = 65536;

const ParameterOption* findParameterOption (const juce::String& name)
{
    // An exact comparison, so "--Mix" finds nothing and ends as an unknown option.
    for (const auto& option : parameterOptions)
        if (name == option.option)
            return &option;

    return nullptr;
}

/** The parameter that --automate NAME addresses: NAME is an option's name without its dashes or
    the parameter's name, in any case. */
const ParameterOption* findAutomatedParameter (const juce::String& name)
{
    // Cutting two characters turns "--mix" into "mix", so "mix", "MIX" and "dry wet" all lead to
    // the same row.
    for (const auto& option : parameterOptions)
        if (name.equalsIgnoreCase (juce::String (option.option).substring (2)) || name.equalsIgnoreCase (option.parameterName))
            return &option;

    return nullptr;
}

std::optional<UsageError> addAutomation (RenderOptions& options, const juce::String& text)
{
    const auto name = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto* parameter = findAutomatedParameter (name);

    // The '=' needs its own test: without one, the name above is the whole text, and a bare "mix"
    // would be found as a parameter.
    if (! text.containsChar ('=') || parameter == nullptr)
        return UsageError { "--automate needs NAME=TIME:VALUE,... with NAME one of detune, warmth, mix, output, not '" + text + "'" };

    const auto points = ParameterAutomation::parsePoints (text.fromFirstOccurrenceOf ("=", false, false));

    if (const auto* error = std::get_if<juce::String> (&points))
        return UsageError { "--automate " + name + ": " + *error };

    // Compares parameters and not typed names, so that "mix" and "Dry Wet" in two options count as
    // the same one.
    for (const auto& automation : options.automations)
        if (automation.parameterName == parameter->parameterName)
            return UsageError { "--automate " + name + ": " + parameter->parameterName + " is already automated" };

    // The option's text is stored along with the points, so that a later clash can be reported in
    // the user's own words.
    options.automations.push_back ({ "--automate " + name, parameter->parameterName, std::get<std::vector<ParameterAutomation::Point>> (points) });
    return std::nullopt;
}

juce::File defaultOutputFor (const juce::File& input)
{
    return input.getSiblingFile (AudioFileFormats::outputNameFor (input, "-corvane"));
}

/** Walks the arguments, splitting "--name=value" and taking the next argument as a value when asked. */
class ArgumentReader
{
public:
    // Keeps a reference, so the array must outlive the reader.
    explicit ArgumentReader (const juce::StringArray& argumentsIn) : arguments (argumentsIn) {}

    bool atEnd() const { return index >= arguments.size(); }

    juce::String next()
    {
        // The caller tests atEnd() first, as this does not.
        const auto argument = arguments[index++];
        // --help and --version never read a value written after '='. Without this reset, "--help=x
        // --mix" would hand that x to --mix.
        pendingValue.reset();

        // Only the first '=' splits, so "--automate=mix=0:0,2:50" gives the name "--automate" and
        // the value "mix=0:0,2:50". A file called a=b.wav has no dashes and stays whole.
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            pendingValue = argument.fromFirstOccurrenceOf ("=", false, false);
            return argument.upToFirstOccurrenceOf ("=", false, false);
        }

        return argument;
    }

    std::optional<juce::String> value()
    {
        if (pendingValue.has_value())
            return std::exchange (pendingValue, std::nullopt);

        if (atEnd())
            return std::nullopt;

        // Taken whatever it begins with, which is what lets "--output -6" pass a negative number.
        return arguments[index++];
    }

    bool hasInlineValue() const { return pendingValue.has_value(); }

    /** The arguments left, as they are: those after "--". */
    juce::StringArray rest()
    {
        juce::StringArray left;

        // Bypasses next(), so that a file name such as "--a=b.wav" is not split. It leaves the
        // reader at its end, which also ends the parser's loop.
        while (! atEnd())
            left.add (arguments[index++]);

        return left;
    }

private:
    const juce::StringArray& arguments;
    int index = 0;
    std::optional<juce::String> pendingValue;
};

juce::String formatValue (double value)
{
    // One decimal is written and then trimmed: 50 goes from "50.0" over "50." to "50", and 4.5
    // stays. The point stops the first trim, so the zeros of 100 survive.
    return juce::String (value, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String presetNames()
{
    juce::StringArray names;

    for (const auto& preset : presets::factoryPresets)
        names.add (preset.name);

    return names.joinIntoString (", ");
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    // strtod() reads nothing from an empty text and returns 0 with end at the start, which here is
    // also the end, so the test below would accept it as a number.
    if (trimmed.isEmpty())
        return std::nullopt;

    // Has to be a named string, because end points into it.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The whole text must be used up, so "12abc" fails at the a. "inf", "nan" and the overflowing
    // "1e999" fail as not finite, while "1e2" is taken as 100.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::variant<RenderOptions, UsageError> parseRenderOptions (const juce::StringArray& arguments,
                                                            const juce::File& workingDirectory)
{
    RenderOptions options;
    std::vector<ParameterValue> presetValues;
    juce::StringArray paths;
    ArgumentReader reader (arguments);

    while (! reader.atEnd())
    {
        const auto argument = reader.next();

        const auto takeValue = [&]() -> std::variant<juce::String, UsageError>
        {
            if (auto value = reader.value())
                return *value;

            return UsageError { argument + " needs a value" };
        };

        if (argument == "--" && ! reader.hasInlineValue())
        {
            paths.addArray (reader.rest()); // file names, even those that begin with "-"
        }
        else if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
        }
        else if (argument == "--version")
        {
            options.showVersion = true;
        }
        else if (argument == "--keep-latency" || argument == "--quiet" || argument == "--dither" || argument == "--stereo"
                 || argument == "--list-presets")
        {
            if (reader.hasInlineValue())
                return UsageError { argument + " takes no value" };

            // The last branch handles the two options that switch off something on by default: the
            // conditional picks which member is set to false, the progress bar for --quiet and the
            // latency compensation for --keep-latency.
            if (argument == "--dither")
                options.dither = true;
            else if (argument == "--stereo")
                options.monoAsStereo = true;
            else if (argument == "--list-presets")
                options.listPresets = true;
            else
                (argument == "--quiet" ? options.showProgress : options.compensateLatency) = false;
        }
        else if (argument == "--block-size" || argument == "--plot" || argument == "--plugin" || argument == "--automate"
                 || argument == "--out-dir" || argument == "--jobs" || argument == "--preset" || findParameterOption (argument) != nullptr)
        {
            const auto value = takeValue();

            if (const auto* error = std::get_if<UsageError> (&value))
                return *error;

            const auto text = std::get<juce::String> (value);

            if (argument == "--plot")
            {
                // Relative paths are taken from the working directory that the caller passes; an
                // absolute one stays as given.
                options.plot = workingDirectory.getChildFile (text);

                if (! options.plot->hasFileExtension ("png"))
                    return UsageError { "--plot needs a .png file name, not '" + text + "'" };
            }
            else if (argument == "--plugin")
            {
                options.plugin = workingDirectory.getChildFile (text);
            }
            else if (argument == "--out-dir")
            {
                options.outputFolder = workingDirectory.getChildFile (text);
            }
            else if (argument == "--jobs")
            {
                const auto number = parseNumber (text);

                // The order matters: the number is read only once it is known to exist. 2.5
                // differs from its floor and fails, and 0 and 257 fall outside the range. The
                // range test also keeps the cast to int below from overflowing.
                if (! number.has_value() || ! juce::exactlyEqual (*number, std::floor (*number)) || *number < 1 || *number > largestJobCount)
                    return UsageError { "--jobs must be a whole number from 1 to " + juce::String (largestJobCount) + ", not '" + text + "'" };

                options.jobs = (int) *number;
            }
            else if (argument == "--automate")
            {
                if (auto error = addAutomation (options, text))
                    return *error;
            }
            else if (argument == "--preset")
            {
                const auto* preset = presets::findFactoryPreset (text.toStdString());

                if (preset == nullptr)
                    return UsageError { "no factory preset '" + text + "'; the presets are " + presetNames() };

                // A second --preset replaces the first one whole; their values do not mix.
                presetValues.clear();

                for (const auto& presetValue : preset->values())
                    presetValues.push_back ({ "--preset " + juce::String (preset->name), presetValue.parameterName, presetValue.value });
            }
            else if (argument == "--block-size")
            {
                const auto number = parseNumber (text);

                if (! number.has_value() || ! juce::exactlyEqual (*number, std::floor (*number)) || *number < 1 || *number > largestBlockSize)
                    return UsageError { "--block-size must be a whole number from 1 to " + juce::String (largestBlockSize) + ", not '" + text + "'" };

                options.blockSize = (int) *number;
            }
            else
            {
                const auto number = parseNumber (text);

                if (! number.has_value())
                    return UsageError { argument + " needs a number, not '" + text + "'" };

                // The lookup cannot be null here: the outer condition lets an argument in only by
                // one of the names handled above or by this same lookup. Only the form of the
                // number is tested; its range is checked once the plug-in is loaded.
                options.parameterValues.push_back ({ argument, findParameterOption (argument)->parameterName, *number });
            }
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
        {
            // A lone "-" is not an option but a path. A file whose name begins with a dash can be
            // given after "--".
            return UsageError { "unknown option " + argument };
        }
        else
        {
            paths.add (argument);
        }
    }

    // An automated parameter follows its automation, not the preset's value.
    presetValues.erase (std::remove_if (presetValues.begin(), presetValues.end(),
                                        [&options] (const ParameterValue& value)
                                        {
                                            return std::any_of (options.automations.begin(), options.automations.end(),
                                                                [&value] (const auto& automation) { return automation.parameterName == value.parameterName; });
                                        }),
                        presetValues.end());
    // Put in front of the typed settings, so that these come later and win wherever --preset
    // stood: "--mix 30 --preset NAME" still ends at 30.
    options.parameterValues.insert (options.parameterValues.begin(), presetValues.begin(), presetValues.end());

    // Returned before the paths are asked for, so "--help" alone is enough. Errors found inside
    // the loop still come first.
    if (options.showHelp || options.showVersion || options.listPresets)
        return options;

    if (paths.isEmpty())
        return UsageError { "no input file given" };

    // Preset values for automated parameters are already gone, so a clash found here is between
    // two options that the user typed, as in "--mix 50 --automate mix=0:0,2:50".
    for (const auto& automation : options.automations)
        for (const auto& value : options.parameterValues)
            if (value.parameterName == automation.parameterName)
                return UsageError { value.option + " and " + automation.option + " both set " + value.parameterName };

    if (options.outputFolder.has_value())
    {
        if (options.plot.has_value())
            return UsageError { "--plot draws one render, not a batch of --out-dir" };

        for (const auto& path : paths)
            options.batchInputs.push_back (workingDirectory.getChildFile (path));

        return options;
    }

    // --jobs accepts nothing below 1, so a positive count means that it was given.
    if (options.jobs > 0)
        return UsageError { "--jobs is for a batch: give --out-dir too" };

    if (paths.size() > 2)
        return UsageError { "too many file names: give one input and at most one output" };

    options.input = workingDirectory.getChildFile (paths[0]);
    // The default lands beside the input, not in the working directory.
    options.output = paths.size() > 1 ? workingDirectory.getChildFile (paths[1]) : defaultOutputFor (options.input);
    return options;
}

juce::String presetListText()
{
    juce::String text ("Factory presets (corvane-render --preset NAME):\n");

    for (const auto& preset : presets::factoryPresets)
    {
        juce::StringArray values;

        for (const auto& value : preset.values())
            values.add (juce::String (value.parameterName) + " " + formatValue (value.value));

        // Padding to 14 columns lines up the labels; a longer name is not cut but pushes its label
        // right.
        text << "  " << juce::String (preset.name).paddedRight (' ', 14) << preset.label << ": "
             << values.joinIntoString (", ") << " (" << preset.description << ")\n";
    }

    return text;
}

juce::String renderHelpText()
{
    // Printed as it stands. Numbers here repeat constants kept elsewhere, such as 65536 for the
    // largest block, 5 seconds for the progress bar and the cents of each detune step, so a change
    // to one needs a change here.
    return R"(Usage: corvane-render [options] INPUT [OUTPUT]
       corvane-render [options] --out-dir FOLDER INPUT...

Renders an audio file through the Corvane plug-in, loaded from its VST3 bundle as a host loads
it, and writes the result. INPUT is a mono or stereo file at 8 to 768 kHz in any format that
libsndfile reads (WAV, AIFF, FLAC, W64, RF64, CAF, Ogg Vorbis and Opus, MP3, ...). OUTPUT keeps
the input's sample rate, channel count, bit depth and metadata where its format holds them, in
the format that its extension names (.wav, .aif, .aiff, .aifc, .flac, .w64, .rf64 or .caf).
Without OUTPUT, the result goes beside the input as NAME-corvane.EXT (.wav for an input in
another format). A mono input gives a mono output with only the lower of the two detuned
voices, unless --stereo. An existing OUTPUT is replaced. The result is written to a hidden
.NAME.corvane-partial-XXXXXX beside it, which takes its name when complete and is removed when
the render fails or is stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE.
SIGKILL, which no program can catch, leaves it behind; a later render of that output names such
files and leaves them for you to remove.

Plug-in settings, in the parameters' own units (those not given keep their defaults):
  --detune STEP      1 to 5: detune by 0, 1.8, 4.5, 9.5 or 19 cents, left channel down and
                     right channel up (default 1)
  --warmth PERCENT   0 to 100: amount of saturation and tone shaping (default 0)
  --mix PERCENT      0 to 100: share of the effect in the equal-power dry/wet blend (default 100)
  --output DB        -24 to 12: output gain in decibels (default 0)
  --automate NAME=TIME:VALUE,TIME:VALUE,...
                     change a setting during the render: NAME is detune, warmth, mix or output,
                     TIME in seconds from the start of the input, VALUE in the units above;
                     straight lines between the points (two at one time make a jump), set at
                     the start of each block as a host does. Repeat it for more settings.
  --preset NAME      start from a factory preset's settings (its name or label, in any case);
                     the options above, given as well, change them, and --automate takes its
                     parameter over
  --list-presets     list the factory presets with their settings and exit

Rendering:
  --block-size N     samples per processing block, 1 to 65536 (default 512)
  --keep-latency     keep the plug-in's processing delay at the start of the output; by default
                     it is removed, so the output lines up with the input. The plug-in's tail
                     after the end of the input is rendered either way.
  --dither           add TPDF dither when rounding to the output's integer samples, for a
                     render of a deeper or floating-point input into fewer bits; off by default,
                     so that audio the plug-in passes unchanged stays bit for bit the same
  --stereo           render a mono input as a stereo file carrying both voices (the mono
                     signal feeds both channels)
  --plot FILE.png    also draw a picture of the input's and the output's spectrum around their
                     strongest partial (from 200 Hz), per channel, and of their levels
  --plugin PATH      the Corvane.vst3 bundle to load. Without it: the bundle of the build tree
                     when this program runs from there, else ~/.vst3/Corvane.vst3, else
                     /usr/lib/vst3/Corvane.vst3
  --out-dir FOLDER   render every INPUT into FOLDER under its own name (FOLDER is created
                     if missing; it must not hold an input); one progress bar for the batch,
                     and a file that fails does not stop the others
  --jobs N           with --out-dir: render N files at a time, each with its own instance of
                     the plug-in (default: one per processor core)
  --quiet            no progress bar (it shows only on a terminal, for inputs over 5 seconds)
  -h, --help         show this help and exit
  --version          show the version and exit

Options take their value as "--mix 50" or "--mix=50". After "--", every argument is a file name.
Exit status: 0 on success, 1 when a file or the plug-in fails (in a batch: when any file
fails; the last line says how many), 2 for a bad command line.
)";
}

double centsForDetuneStep (int step)
{
    constexpr double cents[] = { 0.0, 1.8, 4.5, 9.5, 19.0 };
    // Steps count from 1 and the table from 0, so step 5 reads index 4, 19 cents. The limit keeps
    // any other number inside the table: 0 reads as step 1 and 9 as step 5.
    return cents[juce::jlimit (1, 5, step) - 1];
}
} // namespace corvane::render
