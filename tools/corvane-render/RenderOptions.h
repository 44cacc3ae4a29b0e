#pragma once

#include "ParameterAutomation.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

namespace corvane::render
{
/** A value given on the command line for one of the plug-in's parameters, in the parameter's own units. */
struct ParameterValue
{
    juce::String option;        // as typed, e.g. "--warmth"
    juce::String parameterName; // the hosted parameter's name, e.g. "Warmth"
    double value = 0.0;
};

/** What one run of corvane-render is asked to do. */
struct RenderOptions
{
    juce::File input;
    juce::File output;
    std::optional<juce::File> plot;
    std::optional<juce::File> plugin; // as given with --plugin; otherwise the installed bundle is found
    std::vector<ParameterValue> parameterValues;
    std::vector<ParameterAutomation> automations;
    std::vector<juce::File> batchInputs;     // with --out-dir: every input, rendered into outputFolder
    std::optional<juce::File> outputFolder;
    int jobs = 0;                            // renders at a time in a batch; 0: one per processor core
    bool monoAsStereo = false;
    int blockSize = 512;
    bool compensateLatency = true;
    bool dither = false;
    bool showProgress = true;
    bool showHelp = false;
    bool showVersion = false;
    bool listPresets = false;
};

struct UsageError
{
    juce::String message;
};

/** Reads the command-line arguments (without the program name). Relative paths are taken from
    workingDirectory. A --preset's values come before the parameter options, which override them;
    an automated parameter leaves the preset's value out. */
std::variant<RenderOptions, UsageError> parseRenderOptions (const juce::StringArray& arguments,
                                                            const juce::File& workingDirectory);

/** The text that --list-presets prints. */
juce::String presetListText();

/** A finite number written in full, or nothing. */
std::optional<double> parseNumber (const juce::String& text);

/** The text that --help prints. */
juce::String renderHelpText();

/** The detune amount in cents of a detune step 1 to 5, as the plug-in's documentation lists it. */
double centsForDetuneStep (int step);
} // namespace corvane::render
