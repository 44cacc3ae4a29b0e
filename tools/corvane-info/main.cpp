// Loads a VST3 or LV2 bundle through the host path and prints what a host sees of it.
// Usage: corvane-info [path/to/Corvane.vst3 | path/to/Corvane.lv2]

#include "PluginLoader.h"

#include <iostream>
#include <memory>
#include <optional>

namespace
{
// Loading and prepareToPlay() share this rate, and the latency line divides it by 1000 to print 48
// kHz.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Asks the parameter itself for the text of its normalised ends, 0 and 1, and of its default, so
// the line shows real units. The name is padded to 10 characters: one of 4 gets 6 spaces, one
// longer than 10 pushes its row out of line.
juce::String describeParameter (juce::AudioProcessorParameter& parameter)
{
    const auto label = parameter.getLabel();
    const auto withLabel = [&label] (const juce::String& text) { return label.isEmpty() ? text : text + " " + label; };

    return parameter.getName (64).paddedRight (' ', 10)
         + withLabel (parameter.getText (0.0f, 32)) + " to " + withLabel (parameter.getText (1.0f, 32))
         + ", default " + withLabel (parameter.getText (parameter.getDefaultValue(), 32));
}

// Whenever plugin is set, description is set too, which the printing below relies on: the LV2
// branch takes it from the loaded instance, the other branch loads only after describing
// succeeded.
int run (const juce::File& bundle)
{
    juce::String error;
    std::optional<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    if (bundle.hasFileExtension ("lv2"))
    {
        plugin = corvane::hosting::loadLv2Bundle (bundle, sampleRate, blockSize, error);

        if (plugin != nullptr)
            description = plugin->getPluginDescription();
    }
    else
    {
        description = corvane::hosting::describeBundle (bundle, error);

        if (description)
            plugin = corvane::hosting::loadBundle (bundle, sampleRate, blockSize, error);
    }

    if (plugin == nullptr)
    {
        std::cerr << "corvane-info: " << error << "\n";
        return 1;
    }

    // Preparing comes before the queries because a plug-in may settle its latency and tail only
    // once it knows the rate and block size.
    plugin->prepareToPlay (sampleRate, blockSize);

    std::cout << "Plug-in    " << description->name << " " << description->version << " by "
              << description->manufacturerName << "\n"
              << "Format     " << description->pluginFormatName << ", category " << description->category << "\n"
              << "Bundle     " << bundle.getFullPathName() << "\n"
              << "Buses      " << plugin->getMainBusNumInputChannels() << " in, "
              << plugin->getMainBusNumOutputChannels() << " out; MIDI "
              << (plugin->acceptsMidi() || plugin->producesMidi() ? "yes" : "none") << "\n"
              << "Latency    " << plugin->getLatencySamples() << " samples at " << sampleRate / 1000.0 << " kHz\n"
              << "Tail       " << plugin->getTailLengthSeconds() << " s\n"
              << "Parameters\n";

    for (auto* parameter : plugin->getParameters())
        std::cout << "  " << describeParameter (*parameter) << "\n";

    plugin->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Declared before run() is called, so JUCE stays initialised until the plug-in instance, local
    // to run(), has been destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : corvane::hosting::builtBundle();
    return run (bundle);
}
