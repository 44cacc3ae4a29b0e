/*
 * Unwraps, builds and checks plug-in state blocks. A host state is XML in JUCE's binary form, with
 * a child that carries the plug-in's own block as base64 text; that inner block is binary-form XML
 * too, with an id and a value on its children. Checks go from the block to a map of values and on
 * to the range and grid tests, and report the first problem as text.
 */
#include "PluginState.h"

namespace corvane::torture
{
namespace
{
const juce::String hostStateTag { "VST3PluginState" };
const juce::String componentTag { "IComponent" };
constexpr double gridTolerance = 1.0e-4;
} // namespace

juce::String offRangeOrGrid (const ParameterRange& range, double value)
{
    // Has to come first: comparisons with NaN are false, so NaN would pass both tests below.
    if (! std::isfinite (value))
        return juce::String (range.id) + " holds " + juce::String (value);

    if (value < range.minimum - gridTolerance || value > range.maximum + gridTolerance)
        return juce::String (range.id) + " holds " + juce::String (value, 8) + ", outside " + juce::String (range.minimum) + " to "
             + juce::String (range.maximum);

    // The grid starts at the minimum, not at zero. For output, 1.23 lies 252.3 steps above -24, so
    // the nearest point is 1.2, and the gap of 0.03 exceeds the tolerance.
    const auto gridPoint = range.minimum + std::round ((value - range.minimum) / range.step) * range.step;

    if (std::abs (value - gridPoint) > gridTolerance)
        return juce::String (range.id) + " holds " + juce::String (value, 8) + ", off its grid of " + juce::String (range.step);

    return {};
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml == nullptr || ! xml->hasTagName (hostStateTag))
        return {};

    juce::MemoryBlock component;

    // This is JUCE's own base64 variant, the counterpart of toBase64Encoding in hostStateWith.
    // Without the child, the block stays empty.
    if (auto* child = xml->getChildByName (componentTag))
        component.fromBase64Encoding (child->getAllSubText());

    return component;
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state (hostStateTag);
    state.createNewChildElement (componentTag)->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

std::optional<std::map<juce::String, double>> parameterValuesOf (const juce::MemoryBlock& componentState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());

    if (xml == nullptr)
        return std::nullopt;

    std::map<juce::String, double> values;

    // Neither the root's tag nor the children's are checked, so readable XML without such children
    // gives an empty map, not nullopt.
    for (const auto* child : xml->getChildIterator())
        if (child->hasAttribute ("id") && child->hasAttribute ("value"))
            values[child->getStringAttribute ("id")] = child->getStringAttribute ("value").getDoubleValue();

    return values;
}

juce::String checkParameterValues (const juce::MemoryBlock& componentState)
{
    const auto values = parameterValuesOf (componentState);

    if (! values.has_value())
        return "the saved state cannot be read";

    // Walks the known parameters, so additional IDs in the state are ignored.
    for (const auto& range : corvaneParameters)
    {
        const auto found = values->find (range.id);

        if (found == values->end())
            return "the saved state has no value for " + juce::String (range.id);

        if (const auto problem = offRangeOrGrid (range, found->second); problem.isNotEmpty())
            return problem;
    }

    return {};
}

juce::String describeComponentState (const juce::MemoryBlock& componentState)
{
    // Shown byte by byte rather than parsed: hostile blocks are what the XML parser cannot be trusted with.
    constexpr size_t shownBytes = 600;
    const auto size = componentState.getSize();
    juce::String text;

    for (size_t i = 0; i < std::min (size, shownBytes); ++i)
    {
        // Unsigned, so that bytes from 0x80 up stay two hex digits. The backslash is escaped as
        // well, as \x5c, to keep it distinct from the start of an escape.
        const auto byte = (juce::uint8) componentState[i];

        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text << juce::String::charToString ((juce::juce_wchar) byte);
        else
            text << "\\x" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2);
    }

    return "\"" + text + (size > shownBytes ? "...\" (" : "\" (") + juce::String (size) + " bytes)";
}

juce::MemoryBlock makeComponentState (const juce::String& children, const juce::String& rootTag)
{
    const auto text = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?> <)") + rootTag + ">" + children + "</" + rootTag + ">";
    const auto utf8 = text.toStdString();
    // Counts UTF-8 bytes, little-endian on every platform. The block is a 4-byte marker, this
    // length, the text and a final byte that the length leaves out: 100 bytes of text make 109.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) utf8.size());

    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    block.append (&length, 4);
    block.append (utf8.data(), utf8.size());
    block.append ("", 1);
    return block;
}
} // namespace corvane::torture
