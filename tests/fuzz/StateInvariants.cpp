#include "StateInvariants.h"

#include "StateBlocks.h"
#include "state/SavedStateText.h"

#include <map>

namespace corvane::test
{
namespace
{
using Values = std::map<juce::String, float>;

const char* const knownSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?> <CORVANE_CLOUD_110_STATE><PARAM id="detune" value="3.0"/>)"
    R"(<PARAM id="mix" value="40.0"/><PARAM id="output" value="-6.0"/><PARAM id="warmth" value="12.5"/></CORVANE_CLOUD_110_STATE>)";

juce::MemoryBlock save (CorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (CorvaneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

Values currentValues (CorvaneAudioProcessor& processor)
{
    Values values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = processor.parameterState.getRawParameterValue (ranged->paramID)->load();

    return values;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9) : juce::String();
}

bool onRangeAndGrid (const juce::NormalisableRange<float>& range, double value)
{
    if (! std::isfinite (value) || value < range.start - 1.0e-4 || value > range.end + 1.0e-4)
        return false;

    const auto steps = std::round ((value - range.start) / range.interval);
    return std::abs (value - (range.start + steps * range.interval)) < 1.0e-4;
}

juce::String describe (const Values& values)
{
    juce::String text;

    for (const auto& [id, value] : values)
        text << id << " " << juce::String (value, 6) << " ";

    return text.trim();
}

bool isPlainNumber (const juce::String& text)
{
    const auto digits = text.trimCharactersAtStart ("-");
    const auto whole = digits.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = digits.fromFirstOccurrenceOf (".", false, false);
    return text.length() - digits.length() <= 1 && whole.isNotEmpty() && whole.containsOnly ("0123456789")
        && (! digits.containsChar ('.') || (fraction.isNotEmpty() && fraction.containsOnly ("0123456789")));
}

/** What a block in the plug-in's own form sets, read independently of the restore: the framework's
    byte wrapping and XML parser on short plain ASCII text without references or declarations, the root tag in any case,
    and for each parameter the last child that names it. Empty when the block is not of that form or holds any value that is not a plain
    number on its parameter's range and grid. */
std::optional<Values> valuesNamedByAValidBlock (CorvaneAudioProcessor& processor, const void* data, size_t size, const Values& before)
{
    const auto* bytes = static_cast<const char*> (data);

    if (size < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
        return std::nullopt;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length == 0 || length > size - 8 || std::memchr (bytes + 8, 0, length) != nullptr
        || std::any_of (bytes + 8, bytes + 8 + length, [] (char c) { return (unsigned char) c >= 0x80 || c == '&'; }))
        return std::nullopt;

    // The plug-in's own form is also short, without a document type declaration, with no
    // processing instruction after the start and with few tags: the parser could loop for ever or
    // overflow the stack on others, which the restore refuses.
    const std::string_view body (bytes + 8, length);

    if (length > corvane::maxStateTextBytes || juce::String (std::string (body)).containsIgnoreCase ("<!doctype")
        || body.find ("<?", 1) != std::string_view::npos || std::count (body.begin(), body.end(), '<') > corvane::maxStateTags)
        return std::nullopt;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("CORVANE_CLOUD_110_STATE"))
        return std::nullopt;

    auto expected = before;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const juce::XmlElement* child = nullptr;

        for (const auto* candidate : xml->getChildIterator())
            if (candidate->getStringAttribute ("id") == ranged->paramID)
                child = candidate;

        if (child == nullptr)
            continue;

        const auto text = child->getStringAttribute ("value");

        if (! isPlainNumber (text) || ! onRangeAndGrid (ranged->getNormalisableRange(), text.getDoubleValue()))
            return std::nullopt;

        // Within 1e-4 of the grid is on it; the parameter takes the grid's value.
        expected[ranged->paramID] = ranged->convertFrom0to1 (ranged->convertTo0to1 ((float) text.getDoubleValue()));
    }

    return expected;
}
} // namespace

juce::String checkStateRestore (CorvaneAudioProcessor& processor, const void* data, size_t size)
{
    restore (processor, makeStateBlock (knownSettings));
    const auto before = currentValues (processor);
    const auto expected = valuesNamedByAValidBlock (processor, data, size, before);

    processor.setStateInformation (data, (int) size);
    const auto after = currentValues (processor);

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! onRangeAndGrid (ranged->getNormalisableRange(), after.at (ranged->paramID)))
                return "after the restore " + ranged->paramID + " holds " + juce::String (after.at (ranged->paramID), 8);

    if (expected.has_value())
        for (const auto& [id, value] : *expected)
            if (std::abs (after.at (id) - value) > 1.0e-4f)
                return "a valid block naming " + describe (*expected) + " restored " + describe (after);

    const auto saved = save (processor);
    restore (processor, saved);

    if (const auto savedAgain = save (processor); savedAgain != saved)
        return "saving, restoring and saving again changes the block from " + textOf (saved) + " to " + textOf (savedAgain);

    if (currentValues (processor) != after)
        return "restoring the saved block changes the values from " + describe (after) + " to " + describe (currentValues (processor));

    return {};
}
} // namespace corvane::test
