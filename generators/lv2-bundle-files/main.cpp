// Writes the LV2 bundle's Turtle files beside its binary: manifest.ttl (with the factory presets'
// entries), the plug-in's description and presets.ttl.
// Usage: corvane-lv2-bundle-files LV2_BUNDLE LICENCE_URI

#include "PresetFiles.h"
#include "lv2/Lv2Description.h"
#include "lv2/Lv2Ports.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Writes with plain newline endings and without a byte order mark. On failure it reports the path
// and returns false, which main uses to stop.
bool write (const juce::File& file, const juce::String& text)
{
    if (file.replaceWithText (text, false, false, "\n"))
        return true;

    std::cerr << "corvane-lv2-bundle-files: cannot write " << file.getFullPathName() << std::endl;
    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "Usage: corvane-lv2-bundle-files LV2_BUNDLE LICENCE_URI" << std::endl;
        return 2;
    }

    // Keeps JUCE initialised until main returns, so it has to come before the work below.
    const juce::ScopedJuceInitialiser_GUI juce;
    // This juce::File constructor expects an absolute path.
    const juce::File bundle (juce::String::fromUTF8 (argv[1]));
    const auto licenceUri = juce::String::fromUTF8 (argv[2]);
    const juce::String pluginUri (corvane::lv2::pluginUri);
    using namespace corvane;

    // The && chain stops at the first file that fails: later files are not attempted, earlier ones
    // stay on disk, and the exit code becomes 1.
    const auto written = write (bundle.getChildFile ("manifest.ttl"), presets::manifestWithPresets (lv2::manifestTurtle(), pluginUri))
                      && write (bundle.getChildFile (lv2::descriptionFileName), lv2::descriptionTurtle (licenceUri))
                      && write (bundle.getChildFile (presets::lv2PresetsFileName), presets::lv2PresetsTurtle (pluginUri));
    return written ? 0 : 1;
}
