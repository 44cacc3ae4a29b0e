#pragma once

#include "FactoryPresets.h"

#include <juce_core/juce_core.h>

namespace corvane::presets
{
/** The state block that the processor saves when its parameters hold the preset's values. */
juce::MemoryBlock stateBlockFor (const FactoryPreset& preset);

/** A VST3 preset file: the 'VST3' header with the processor component's class ID, one 'Comp'
    chunk holding the preset's state block, and the chunk list. */
juce::MemoryBlock vstPresetFor (const FactoryPreset& preset);

/** The file name a VST3 host lists the preset by: "Tight Double.vstpreset". */
juce::String vstPresetFileName (const FactoryPreset& preset);

/** The URI of the preset's LV2 description. */
juce::String lv2PresetUri (const juce::String& pluginUri, const FactoryPreset& preset);

/** presets.ttl: every factory preset as a pset:Preset whose state is the preset's state block. */
juce::String lv2PresetsTurtle (const juce::String& pluginUri);

/** The bundle's manifest with an entry for each preset, pointing at presets.ttl, appended (an
    earlier appended section is replaced, so applying it twice gives the same manifest). */
juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri);

inline constexpr const char* lv2PresetsFileName = "presets.ttl";
} // namespace corvane::presets
