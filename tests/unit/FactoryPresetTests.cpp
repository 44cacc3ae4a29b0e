// The factory presets' files as the build writes them: state blocks that a processor restores to
// the table's values, and an LV2 manifest that takes the preset entries once however often written.

#include "CorvaneCompactProcessor.h"
#include "PresetFiles.h"

#include <gtest/gtest.h>

namespace
{
using corvane::presets::factoryPresets;

TEST (FactoryPresets, EachStateBlockRestoresExactlyItsTableRow)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto block = corvane::presets::stateBlockFor (preset);
        CorvaneAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());

        // Off-grid or out-of-range table values would come back snapped or clamped.
        for (const auto& value : preset.values())
            EXPECT_NEAR (processor.parameterState.getRawParameterValue (value.parameterId)->load(), value.value, 1.0e-5)
                << value.parameterId;
    }
}

TEST (FactoryPresets, TheManifestTakesThePresetEntriesOnce)
{
    const juce::String uri ("https://plugins.example/corvane");
    const juce::String manifest ("<https://plugins.example/corvane>\n\ta lv2:Plugin .\n");
    const auto once = corvane::presets::manifestWithPresets (manifest, uri);

    EXPECT_TRUE (once.startsWith (manifest));
    EXPECT_EQ (corvane::presets::manifestWithPresets (once, uri), once);

    for (const auto& preset : factoryPresets)
    {
        const auto entry = "<" + corvane::presets::lv2PresetUri (uri, preset) + ">";
        EXPECT_EQ (once.indexOf (entry), once.lastIndexOf (entry)) << preset.name;
        EXPECT_TRUE (once.contains (entry)) << preset.name;
        EXPECT_TRUE (corvane::presets::lv2PresetsTurtle (uri).contains (entry)) << preset.name;
    }
}
} // namespace
