#pragma once

#include <juce_core/juce_core.h>

namespace corvane::test
{
/** The saved-state text of a new instance. */
inline const char* const defaultStateText =
    R"(<?xml version="1.0" encoding="UTF-8"?> <CORVANE_CLOUD_110_STATE>)"
    R"(<PARAM id="detune" value="1.0"/><PARAM id="mix" value="100.0"/>)"
    R"(<PARAM id="output" value="0.0"/><PARAM id="warmth" value="0.0"/>)"
    R"(</CORVANE_CLOUD_110_STATE>)";

/** A state block in the framework's byte wrapping: "VC2!", a little-endian length, the text, a zero byte. */
inline juce::MemoryBlock makeStateBlock (const juce::String& text, std::optional<int> lengthField = {})
{
    const auto utf8 = text.toStdString();
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) lengthField.value_or ((int) utf8.size()));
    block.append (&length, 4);
    block.append (utf8.data(), utf8.size());
    block.append ("", 1);
    return block;
}

/** A state text with the given PARAM children, in the new-instance order unless given otherwise. */
inline juce::String stateText (const juce::String& children, const juce::String& rootTag = "CORVANE_CLOUD_110_STATE")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <)" + rootTag + ">" + children + "</" + rootTag + ">";
}

struct BadBlock
{
    const char* description;
    juce::MemoryBlock bytes;
};

/** Blocks that a restore must ignore, leaving every parameter as it was. */
inline std::vector<BadBlock> badStateBlocks()
{
    const juce::String warmthChild = R"(<PARAM id="warmth" value="77.0"/>)";
    auto wrongMagic = makeStateBlock (stateText (warmthChild));
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    const auto fullText = stateText (warmthChild);
    const auto cutText = fullText.substring (0, fullText.indexOf ("value=") + 8);
    auto cutShort = makeStateBlock (cutText, fullText.getNumBytesAsUTF8());
    cutShort.setSize (8 + cutText.getNumBytesAsUTF8());

    return {
        { "empty block", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) },
        { "wrong magic", wrongMagic },
        { "length field 0", makeStateBlock (stateText (warmthChild), 0) },
        { "negative length field", makeStateBlock (stateText (warmthChild), -5) },
        { "length larger than the bytes present", cutShort },
        { "empty text", makeStateBlock ("") },
        { "text that is not XML", makeStateBlock ("warmth=77") },
        { "unclosed XML", makeStateBlock (R"(<CORVANE_CLOUD_110_STATE><PARAM id="warmth" value="77.0"/>)") },
        { "malformed XML, then a bad character reference",
          makeStateBlock (stateText (R"(<PARAM id="warmth" value="77.0" !/><PARAM id="mix" note="&#xZ;"/>)")) },
        { "other root tag", makeStateBlock (stateText (warmthChild, "OTHER_PLUGIN_STATE")) },
        { "root tag of an older version", makeStateBlock (stateText (warmthChild, "CORVANE_CLOUD_100_STATE")) },
    };
}
} // namespace corvane::test
