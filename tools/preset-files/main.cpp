// Writes the factory presets as files: presets.ttl into an LV2 bundle (and their entries into its
// manifest), and a .vstpreset file per preset into a folder.
// Usage: corvane-preset-files LV2_BUNDLE LV2_URI VST3_PRESET_FOLDER

#include "PresetFiles.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // JUCE writes to a temporary file and then swaps it in, so a failed write leaves the previous
    // file as it was.
    if (file.replaceWithData (bytes.getData(), bytes.getSize()))
        return true;

    std::cerr << "corvane-preset-files: cannot write " << file.getFullPathName() << std::endl;
    return false;
}

bool write (const juce::File& file, const juce::String& text)
{
    // The size leaves out the terminating null, so the file ends with the text's last byte.
    const auto utf8 = text.toStdString();
    return write (file, juce::MemoryBlock (utf8.data(), utf8.size()));
}
} // namespace

int main (int argc, char* argv[])
{
    // argc counts the program name too, so three arguments make 4.
    if (argc != 4)
    {
        std::cerr << "Usage: corvane-preset-files LV2_BUNDLE LV2_URI VST3_PRESET_FOLDER" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File lv2Bundle (juce::String::fromUTF8 (argv[1]));
    const auto pluginUri = juce::String::fromUTF8 (argv[2]);
    const juce::File vst3Folder (juce::String::fromUTF8 (argv[3]));
    const auto manifest = lv2Bundle.getChildFile ("manifest.ttl");

    if (! manifest.existsAsFile())
    {
        std::cerr << "corvane-preset-files: no manifest.ttl in " << lv2Bundle.getFullPathName() << std::endl;
        return 1;
    }

    // The && keeps the manifest untouched unless the presets file was written, so it gains no
    // entries for a file that failed.
    bool written = write (lv2Bundle.getChildFile (corvane::presets::lv2PresetsFileName), corvane::presets::lv2PresetsTurtle (pluginUri))
                && write (manifest, corvane::presets::manifestWithPresets (manifest.loadFileAsString(), pluginUri));

    // Everything in this folder goes, so files of renamed or dropped presets don't linger; pass a
    // folder that holds nothing else.
    vst3Folder.deleteRecursively();
    written = written && vst3Folder.createDirectory().wasOk();

    // After the first failure, && skips the remaining writes.
    for (const auto& preset : corvane::presets::factoryPresets)
        written = written && write (vst3Folder.getChildFile (corvane::presets::vstPresetFileName (preset)), corvane::presets::vstPresetFor (preset));

    return written ? 0 : 1;
}
