/*
 * Turns the factory preset table into what hosts load: VST3 preset files and the Turtle text of an
 * LV2 bundle. Both carry the state block that stateBlockFor takes from a real processor set to the
 * preset's values, so the block's layout is not repeated here. The two Turtle functions name
 * presets through lv2PresetUri, and their output fits together only when both get the same
 * pluginUri.
 */
#include "PresetFiles.h"

#include "CorvaneCompactProcessor.h"
#include "lv2/Lv2Ports.h"
#include "lv2/Lv2StateText.h"

namespace corvane::presets
{
namespace
{
// Both the heading of the added section and the mark manifestWithPresets cuts at. If the wording
// changes, a manifest holding the old heading keeps its old section and gains a second one.
constexpr const char* manifestSectionStart = "# Factory presets, described in presets.ttl";

juce::String componentClassId()
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    juce::String text;

    for (const auto byte : id)
        text << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();

    return text;
}

juce::String turtleString (const juce::String& text)
{
    // Backslashes are doubled first; the other order would also double the ones put before quotes.
    // Line breaks are not escaped, so the text has to be a single line.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}
} // namespace

juce::MemoryBlock stateBlockFor (const FactoryPreset& preset)
{
    // A new processor for each call keeps one preset's values out of the next.
    CorvaneAudioProcessor processor;

    for (const auto& value : preset.values())
    {
        auto* parameter = processor.parameterState.getParameter (value.parameterId);
        // The parameter takes a value from 0 to 1, so plain units are converted first: detune 3 on
        // its range of 1 to 5 becomes 0.5.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value.value));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock vstPresetFor (const FactoryPreset& preset)
{
    // Magic, version, class ID and list offset take 48 bytes, so the state starts at byte 48; with
    // a 200-byte state the chunk list starts at 248.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto state = stateBlockFor (preset);
    const auto classId = componentClassId();
    jassert (classId.length() == 32);

    // The stream writes its integers little-endian, as the format has them.
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) state.getSize()); // where the chunk list starts
    out << state;

    out.write ("List", 4);
    // The number of entries in the list. The one entry gives the chunk's offset from the start of
    // the file, then its size.
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

juce::String vstPresetFileName (const FactoryPreset& preset)
{
    return juce::String (preset.label) + ".vstpreset";
}

juce::String lv2PresetUri (const juce::String& pluginUri, const FactoryPreset& preset)
{
    // Uses the name, not the label, because a label such as "Tight Double" has a space, which a
    // URI cannot hold.
    return pluginUri + "/presets/" + preset.name;
}

juce::String lv2PresetsTurtle (const juce::String& pluginUri)
{
    // A host sets the ports from the preset's port values; the plug-in restores its whole state
    // from the state's property, the base64 of its state block.
    juce::String text;
    text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    for (const auto& preset : factoryPresets)
    {
        text << "\n<" << lv2PresetUri (pluginUri, preset) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:label " << turtleString (preset.label) << " ;\n"
             << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
             << "\tlv2:port ";

        const auto values = preset.values();

        for (const auto [index, value] : juce::enumerate (values))
            text << (index == 0 ? "" : " , ") << "[\n"
                 << "\t\tlv2:symbol " << turtleString (value.parameterId) << " ;\n"
                 << "\t\tpset:value " << juce::String (value.value, 1) << "\n"
                 << "\t]";

        text << " ;\n"
             << "\tstate:state [\n"
             << "\t\t<" << corvane::lv2::stateKeyUri << "> "
             << turtleString (corvane::lv2::stateTextFor (stateBlockFor (preset))) << "\n"
             << "\t] .\n";
    }

    return text;
}

juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri)
{
    // Everything from the heading to the end is dropped, so other entries must stand above it.
    auto text = manifest.contains (manifestSectionStart) ? manifest.upToFirstOccurrenceOf (manifestSectionStart, false, false)
                                                         : manifest;
    // Trimming first keeps blank lines from piling up when the function is applied again.
    text = text.trimEnd() + "\n\n" + manifestSectionStart + "\n";

    // URIs are written in full so that the entries do not depend on prefixes declared in the given
    // manifest.
    for (const auto& preset : factoryPresets)
        text << "\n<" << lv2PresetUri (pluginUri, preset) << ">\n"
             << "\ta <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
             << "\t<http://lv2plug.in/ns/lv2core#appliesTo> <" << pluginUri << "> ;\n"
             << "\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <" << lv2PresetsFileName << "> .\n";

    return text;
}
} // namespace corvane::presets
