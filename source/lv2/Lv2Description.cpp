/*
 * Composes the Turtle text that tells an LV2 host what the plug-in offers; it returns strings and
 * writes no files. The manifest is built from shared constants, while the description walks the
 * port table in order and asks a temporary processor for each parameter's name, range and default.
 * Most helpers return lines ending in a semicolon, to be placed inside a statement that is still
 * open, whereas groupTurtle returns whole statements closed by a full stop. The callers supply the
 * brackets, commas and full stops between these pieces, and a misplaced one makes the document
 * unparsable.
 */
#include "Lv2Description.h"

#include "CorvaneCompactProcessor.h"
#include "Lv2Ports.h"

namespace corvane::lv2
{
namespace
{
// Both documents start with this block, since each Turtle file has to declare the prefixes it
// uses. A new prefixed term below needs its prefix here.
constexpr const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                 "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                 "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                 "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                 "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                 "\n";

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled first. In the other order, the backslash put before a quotation mark
    // would itself be doubled and the mark would end the string early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

/** A number as a Turtle integer ("5") for whole-number ports, otherwise as a decimal on the
    parameters' 0.1 grid ("100.0"). */
juce::String number (double value, bool integer)
{
    return integer ? juce::String (juce::roundToInt (value)) : juce::String (value, 1);
}

// Takes minimum, maximum, default in that order, though the default is written first. All three
// share one number format, so a whole-number port has no decimals in its range.
juce::String rangeOf (double minimum, double maximum, double defaultValue, bool integer)
{
    return "\t\tlv2:default " + number (defaultValue, integer) + " ;\n"
         + "\t\tlv2:minimum " + number (minimum, integer) + " ;\n"
         + "\t\tlv2:maximum " + number (maximum, integer) + " ;\n";
}

juce::String parameterPortLines (const PortInfo& port, const CorvaneAudioProcessor& processor)
{
    // The port's symbol doubles as the parameter's ID, so renaming one without the other leaves
    // nothing to describe.
    const auto* parameter = processor.parameterState.getParameter (port.symbol);
    jassert (parameter != nullptr);

    const auto& range = parameter->getNormalisableRange();
    const auto integer = dynamic_cast<const juce::AudioParameterInt*> (parameter) != nullptr;
    // The parameter gives its default normalised from 0 to 1, while the port carries real units
    // like the range's start and end, so it is converted before it is written.
    const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());

    juce::String lines;
    lines << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
          << "\t\tlv2:name " << quoted (parameter->getName (64)) << " ;\n"
          << rangeOf (range.start, range.end, defaultValue, integer);

    if (juce::String (port.symbol) == "detune")
    {
        lines << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";

        // Port values count from 1 and the engine's indices from 0: index 0 is written as value 1,
        // and the last point has the value largestDetuneIndex + 1. The labels come from the
        // engine, so they follow its table of cents.
        for (int index = 0; index <= CorvaneDetuneEngine::largestDetuneIndex; ++index)
            lines << "\t\tlv2:scalePoint [ rdfs:label "
                  << quoted (juce::String (CorvaneDetuneEngine::centsForIndex ((float) index)) + " cents")
                  << " ; rdf:value " << (index + 1) << " ] ;\n";
    }
    else if (integer)
    {
        lines << "\t\tlv2:portProperty lv2:integer ;\n";
    }

    return lines;
}

juce::String portLines (const PortInfo& port, const CorvaneAudioProcessor& processor)
{
    switch (port.kind)
    {
        case PortKind::audioInput:
        case PortKind::audioOutput:
        {
            const auto input = port.kind == PortKind::audioInput;
            // The group named here must be one that groupTurtle defines, so the #input and #output
            // endings have to stay the same in both places. The channel text is pasted directly
            // after the prefix and so has to be a term of the port-groups vocabulary.
            return juce::String (input ? "\t\ta lv2:InputPort , lv2:AudioPort ;\n" : "\t\ta lv2:OutputPort , lv2:AudioPort ;\n")
                 + "\t\tlv2:name " + quoted (port.name) + " ;\n"
                 + "\t\tpg:group <" + pluginUri + (input ? "#input" : "#output") + "> ;\n"
                 + "\t\tlv2:designation pg:" + port.channel + " ;\n";
        }

        case PortKind::parameter:
            return parameterPortLines (port, processor);

        // The default of 1 means that the plug-in processes unless the host says otherwise; when
        // running, a value that is not above 0 selects bypass.
        case PortKind::enabled:
            return juce::String ("\t\ta lv2:InputPort , lv2:ControlPort ;\n")
                 + "\t\tlv2:name " + quoted (port.name) + " ;\n"
                 + "\t\tlv2:designation lv2:enabled ;\n"
                 + "\t\tlv2:portProperty lv2:toggled ;\n"
                 + rangeOf (0.0, 1.0, 1.0, true);

        // An output port, which the plug-in writes at the end of each run, so no default or range
        // is given for it.
        case PortKind::latency:
            return juce::String ("\t\ta lv2:OutputPort , lv2:ControlPort ;\n")
                 + "\t\tlv2:name " + quoted (port.name) + " ;\n"
                 + "\t\tlv2:designation lv2:latency ;\n"
                 + "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n";
    }

    return {};
}

juce::String groupTurtle (bool input)
{
    // A group's symbol is distinct from every port's, and there is a port named "output".
    const juce::String kind (input ? "input" : "output");
    // The subject is the plug-in's URI with a fragment added. The audio ports and the main input
    // and output entries refer to the group by this same URI.
    return "<" + juce::String (pluginUri) + "#" + kind + ">\n"
         + "\ta pg:StereoGroup , " + (input ? "pg:InputGroup" : "pg:OutputGroup") + " ;\n"
         + "\tlv2:symbol " + quoted ("stereo_" + kind) + " ;\n"
         + "\tlv2:name " + quoted (input ? "Input" : "Output") + " .\n\n";
}
} // namespace

juce::String manifestTurtle()
{
    juce::String text (prefixes);
    // The file names are relative references, which resolve against the manifest's own location,
    // so the binary and the description belong beside it in the bundle. The plug-in and the UI
    // name the same binary.
    text << "<" << pluginUri << ">\n"
         << "\ta lv2:Plugin ;\n"
         << "\tlv2:binary <" << binaryFileName << "> ;\n"
         << "\trdfs:seeAlso <" << descriptionFileName << "> .\n\n"
         << "<" << uiUri << ">\n"
         << "\ta ui:X11UI ;\n"
         << "\tlv2:binary <" << binaryFileName << "> ;\n"
         << "\trdfs:seeAlso <" << descriptionFileName << "> .\n";
    return text;
}

juce::String descriptionTurtle (const juce::String& licenceUri)
{
    // Built only to be asked about its parameters: it is never prepared or run, and it goes when
    // the function returns.
    const CorvaneAudioProcessor processor;
    // Version "1.4.2", for example, splits into 1, 4 and 2, giving minor version 8 and micro
    // version 2 below. A part that is absent reads as an empty string and so counts as 0. The
    // first number appears only in the full revision text.
    const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");

    juce::String text (prefixes);
    text << "<" << stateKeyUri << ">\n"
         << "\ta rdf:Property ;\n"
         << "\trdfs:label \"Corvane state\" ;\n"
         << "\trdfs:comment \"The plug-in's saved state block, base64-encoded\" ;\n"
         << "\trdfs:range atom:String .\n\n"
         << groupTurtle (true) << groupTurtle (false)
         << "<" << pluginUri << ">\n"
         << "\ta lv2:Plugin , lv2:PitchPlugin , doap:Project ;\n"
         << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
         << "\tdoap:license <" << licenceUri << "> ;\n"
         << "\tdoap:maintainer [\n"
         << "\t\ta foaf:Person ;\n"
         << "\t\tfoaf:name " << quoted (JucePlugin_Manufacturer) << " ;\n"
         << "\t\tfoaf:homepage <" << JucePlugin_ManufacturerWebsite << ">\n"
         << "\t] ;\n"
         << "\tdoap:release [\n"
         << "\t\ta doap:Version ;\n"
         << "\t\tdoap:revision " << quoted (JucePlugin_VersionString) << "\n"
         << "\t] ;\n"
         // LV2 reads an odd minor version as a development release: version a.b.c is written as
         // minor version 2b and micro version c.
         << "\tlv2:minorVersion " << 2 * version[1].getIntValue() << " ;\n"
         << "\tlv2:microVersion " << version[2].getIntValue() << " ;\n"
         // Nothing is required: without the URID map there is no saved state, without the block
         // length options a default maximum, and longer runs are processed in pieces.
         << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
         << "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << "\tui:ui <" << uiUri << "> ;\n"
         << "\tpg:mainInput <" << pluginUri << "#input> ;\n"
         << "\tpg:mainOutput <" << pluginUri << "#output> ;\n"
         << "\tlv2:port ";

    // The position in the table becomes the port's index, the same number by which the host
    // connects the port's data, so reordering the table changes the interface that hosts see. The
    // first port opens with a bracket alone and later ones with a comma before it, which leaves no
    // comma after the last.
    for (size_t index = 0; index < ports.size(); ++index)
    {
        text << (index == 0 ? "[\n" : " , [\n")
             << "\t\tlv2:index " << (int) index << " ;\n"
             << "\t\tlv2:symbol " << quoted (ports[index].symbol) << " ;\n"
             << portLines (ports[index], processor);

        // A port with an empty unit gets no unit line. Any other text is pasted after the prefix,
        // so it must be a term of the units vocabulary.
        if (juce::String (ports[index].unit).isNotEmpty())
            text << "\t\tunits:unit units:" << ports[index].unit << " ;\n";

        text << "\t]";
    }

    // The full stop closes the plug-in's statement, open since before the ports. The UI's required
    // features include the parent window and instance access because its instantiation returns
    // null without either; resize and touch are optional, as the UI checks for them before use.
    text << " .\n\n"
         << "<" << uiUri << ">\n"
         << "\ta ui:X11UI ;\n"
         << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "\tlv2:optionalFeature ui:resize , ui:touch , ui:noUserResize ;\n"
         << "\tlv2:extensionData ui:idleInterface .\n";
    return text;
}
} // namespace corvane::lv2
