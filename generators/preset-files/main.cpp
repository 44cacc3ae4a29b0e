// Writes the factory presets as .vstpreset files, one per preset, into a folder; the LV2 presets
// are written with the LV2 bundle's other files (generators/lv2-bundle-files).
// Usage: corvane-preset-files VST3_PRESET_FOLDER

#include "PresetFiles.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: corvane-preset-files VST3_PRESET_FOLDER" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File vst3Folder (juce::String::fromUTF8 (argv[1]));

    if (! vst3Folder.deleteRecursively() || ! vst3Folder.createDirectory().wasOk())
    {
        std::cerr << "corvane-preset-files: cannot make " << vst3Folder.getFullPathName() << std::endl;
        return 1;
    }

    for (const auto& preset : corvane::presets::factoryPresets)
    {
        const auto file = vst3Folder.getChildFile (corvane::presets::vstPresetFileName (preset));
        const auto bytes = corvane::presets::vstPresetFor (preset);

        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << "corvane-preset-files: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
    }

    return 0;
}
