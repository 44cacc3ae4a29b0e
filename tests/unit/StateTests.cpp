/*
 * Saves the processor's parameters to a block of bytes, restores them and checks which blocks are
 * refused. Each test sets plain parameter values through the fixture, passes a block through
 * getStateInformation or setStateInformation, then compares the live values, the saved bytes or
 * the XML text inside them. A block is a four-byte mark, a four-byte little-endian text length,
 * the UTF-8 text and one zero byte. Refused input has to leave the earlier values in place, so
 * those tests start from values other than the defaults.
 */
#include "CorvaneCompactProcessor.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
using corvane::test::makeStateBlock;
using corvane::test::stateText;

struct Values
{
    // Brace lists in the tests rely on this order. The XML of a new instance lists warmth last
    // instead, so the two must not be mixed up.
    float detune, warmth, mix, output;

    bool operator== (const Values& other) const
    {
        // Snapping to the 0.1 grid leaves float rounding: -24 + 313 * 0.1 is 7.2999992.
        const auto near = [] (float a, float b) { return std::abs (a - b) < 1.0e-5f; };
        // A NaN is near nothing, itself included, so a NaN that reached a parameter fails the
        // comparison.
        return near (detune, other.detune) && near (warmth, other.warmth) && near (mix, other.mix) && near (output, other.output);
    }
};

// GoogleTest prints failed comparisons through this operator. It finds it by argument-dependent
// lookup, so it has to stay in the namespace of Values.
std::ostream& operator<< (std::ostream& os, const Values& v)
{
    return os << "{ detune " << v.detune << ", warmth " << v.warmth << ", mix " << v.mix << ", output " << v.output << " }";
}

class SavedState : public testing::Test
{
protected:
    // Reads the atomics that the parameter state keeps in plain units, not the 0 to 1 range a host
    // sees. The pointer is dereferenced unchecked, so each id has to exist in the processor's
    // layout.
    Values values()
    {
        const auto raw = [this] (const char* id) { return processor.parameterState.getRawParameterValue (id)->load(); };
        return { raw ("detune"), raw ("warmth"), raw ("mix"), raw ("output") };
    }

    void set (const char* id, float value)
    {
        auto* p = processor.parameterState.getParameter (id);
        // The host-facing setter takes a normalised value, so the plain one is converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void set (const Values& v)
    {
        set ("detune", v.detune);
        set ("warmth", v.warmth);
        set ("mix", v.mix);
        set ("output", v.output);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Cuts the XML out of a saved block: 8 header bytes in front and one zero byte behind, 9 in
    // all. A 226-byte block gives 217 bytes of text.
    juce::String savedText()
    {
        const auto block = save();
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    void restore (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), (int) block.getSize()); }
    void restoreText (const juce::String& text) { restore (makeStateBlock (text)); }

    CorvaneAudioProcessor processor;
};

TEST_F (SavedState, NewInstanceSavesTheExact226ByteBlock)
{
    const auto block = save();
    const auto expected = makeStateBlock (corvane::test::defaultStateText);

    // An assertion, not an expectation, because bytes[225] below would be read past the end of a
    // shorter block.
    ASSERT_EQ (block.getSize(), 226u);
    EXPECT_EQ (block, expected);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field holds 217, which is 0xD9 in its lowest byte and 0 in the next: 226 less the
    // 8 header bytes and the final zero.
    EXPECT_EQ (bytes[4], 0xD9);
    EXPECT_EQ (bytes[5], 0x00);
    EXPECT_EQ (bytes[225], 0x00);
}

TEST_F (SavedState, OverwritesTheGivenBlock)
{
    // The block starts longer than the state, so appending to it or leaving its old tail would
    // both give a size other than 226.
    juce::MemoryBlock block (1000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 226u);
}

TEST_F (SavedState, WritesRealValuesWithTheFrameworkNumberText)
{
    // 12.3 has no exact float. Widened to double it reads 12.30000019073486, which is the text
    // expected below, while 4, 12.5 and -24 are exact and stay short.
    set ({ 4.0f, 12.5f, 12.3f, -24.0f });

    EXPECT_EQ (savedText(), stateText (R"(<PARAM id="detune" value="4.0"/><PARAM id="mix" value="12.30000019073486"/>)"
                                       R"(<PARAM id="output" value="-24.0"/><PARAM id="warmth" value="12.5"/>)"));
}

TEST_F (SavedState, RoundTripRestoresEveryValue)
{
    set ({ 5.0f, 66.6f, 50.0f, -3.2f });
    const auto before = values();
    const auto block = save();

    // A second instance still holds the defaults, so it can only get the values from the block.
    // Restoring into the first one checks that its own state survives unchanged.
    CorvaneAudioProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    restore (block);

    EXPECT_EQ (values(), before);
    EXPECT_EQ (save(), block);
    juce::MemoryBlock otherBlock;
    other.getStateInformation (otherBlock);
    EXPECT_EQ (otherBlock, block);
}

TEST_F (SavedState, IgnoresEveryBadBlock)
{
    set ({ 2.0f, 10.0f, 20.0f, -5.0f });
    const auto before = values();
    // The saved bytes are compared as well as the four values, since a bad block could change the
    // state's tag or children without moving a parameter.
    const auto savedBefore = save();

    for (const auto& bad : corvane::test::badStateBlocks())
    {
        restore (bad.bytes);
        EXPECT_EQ (values(), before) << bad.description;
        EXPECT_EQ (save(), savedBefore) << bad.description;
    }

    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (values(), before) << "null pointer";
}

TEST_F (SavedState, AcceptsTheRootTagInAnyCaseAndKeepsItsSpelling)
{
    // The restored tree replaces the current one, root tag included, so the next save writes the
    // lower-case tag.
    restoreText (stateText (R"(<PARAM id="warmth" value="30.0"/>)", "corvane_cloud_110_state"));

    EXPECT_FLOAT_EQ (values().warmth, 30.0f);
    EXPECT_TRUE (savedText().startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <corvane_cloud_110_state>)"));
    EXPECT_TRUE (savedText().endsWith ("</corvane_cloud_110_state>"));
}

TEST_F (SavedState, RestoresChildrenAsTheParameterStateReadsThem)
{
    struct Case
    {
        const char* description;
        const char* children;
        Values expected;
    };

    const Values start { 3.0f, 40.0f, 60.0f, -6.0f };
    // A missing child keeps the current value, while a child with no value or with NaN goes to the
    // default: detune 1, warmth 0. Numbers are clamped, then snapped to a grid that starts at the
    // minimum. For output, 7.26 lies 31.26 above -24, or 312.6 steps of 0.1, which rounds to 313
    // steps and 7.3.
    const Case cases[] = {
        { "all four", R"(<PARAM id="detune" value="2.0"/><PARAM id="mix" value="25.0"/><PARAM id="output" value="1.5"/><PARAM id="warmth" value="5.5"/>)",
          { 2.0f, 5.5f, 25.0f, 1.5f } },
        { "no output child keeps output", R"(<PARAM id="detune" value="5.0"/><PARAM id="mix" value="0.0"/><PARAM id="warmth" value="100.0"/>)",
          { 5.0f, 100.0f, 0.0f, -6.0f } },
        { "values are clamped and snapped", R"(<PARAM id="warmth" value="250"/><PARAM id="output" value="7.26"/><PARAM id="detune" value="0"/>)",
          { 1.0f, 100.0f, 60.0f, 7.3f } },
        { "a child without value takes the default", R"(<PARAM id="detune"/>)", { 1.0f, 40.0f, 60.0f, -6.0f } },
        { "unknown children change nothing", R"(<PARAM id="sparkle" value="9.0"/><EXTRA/>)", start },
        { "NaN takes the default, infinities are clamped",
          R"(<PARAM id="warmth" value="nan"/><PARAM id="mix" value="-inf"/><PARAM id="output" value="inf"/>)",
          { 3.0f, 0.0f, 0.0f, 12.0f } },
    };

    for (const auto& c : cases)
    {
        // Cases that omit a child expect its start value, so nothing may carry over from the case
        // before.
        set (start);

        restoreText (stateText (c.children));
        EXPECT_EQ (values(), c.expected) << c.description;
    }
}

TEST_F (SavedState, KeepsUnknownChildrenWhenSavingAgain)
{
    restoreText (stateText (R"(<PARAM id="detune" value="2.0"/><PARAM id="sparkle" value="9.0"/>)"));

    // The unknown child stays where it was. Parameters the text lacked are added after it with
    // their current values, here the defaults.
    EXPECT_EQ (savedText(), stateText (R"(<PARAM id="detune" value="2.0"/><PARAM id="sparkle" value="9.0"/>)"
                                       R"(<PARAM id="warmth" value="0.0"/><PARAM id="mix" value="100.0"/>)"
                                       R"(<PARAM id="output" value="0.0"/>)"));
}

// Text of the plug-in's own shape restores; text of any other shape, which the framework's XML
// parser could take hours or the whole stack to read, or read past the end of, is refused whole.
TEST_F (SavedState, RefusesTextOfAnyShapeOtherThanItsOwn)
{
    const auto text = [] (const juce::String& children) { return stateText (children).toStdString(); };
    const auto warmth = text (R"(<PARAM id="warmth" value="77.0"/>)");
    const auto nested = [] (int depth) { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };
    // The note attribute has no effect on warmth, so whether 77 arrives depends only on the text
    // being accepted as a whole.
    const auto withNote = [&] (const std::string& note) { return text (R"(<PARAM id="warmth" value="77.0" note=")" + juce::String (note) + R"("/>)"); };
    const auto bytes = [] (std::initializer_list<int> values) { return std::string (values.begin(), values.end()); };
    // Joins std::string pieces so that malformed UTF-8 reaches the block byte for byte, without
    // passing through juce::String.
    const auto withBytes = [&] (std::initializer_list<int> values)
    {
        return std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <CORVANE_CLOUD_110_STATE><PARAM id="warmth" value="77.0" note=")")
             + bytes (values) + R"("/></CORVANE_CLOUD_110_STATE>)";
    };

    struct Case
    {
        const char* description;
        std::string text;
        bool restores;
    };

    // Refused texts also carry a warmth of 77, so accepting one by mistake shows up. In the first
    // case, character 55 is the digit 7 and hexadecimal 30 is the digit 0, so the value reads
    // 77.0. Depths of 25 and 40 lie on either side of the nesting limit.
    const Case cases[] = {
        { "references, a comment and character data",
          text (R"(<!-- a note --><PARAM id="warmth" value="7&#55;.&#x30;" note="&amp;&lt;&gt;&quot;&apos;"/><![CDATA[&amp;]]>)"), true },
        { "elements 25 deep", text (R"(<PARAM id="warmth" value="77.0"/>)" + nested (25)), true },
        { "two-, three- and four-byte characters", withBytes ({ 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x8e, 0xb5, 0xf4, 0x8f, 0xbf, 0xbf }), true },
        { "a document type declaration", "<!DOCTYPE a []>" + warmth, false },
        { "one in lower case, after the declaration",
          R"(<?xml version="1.0"?><!doctype a [<!ENTITY w "77.0">]><CORVANE_CLOUD_110_STATE><PARAM id="warmth" value="&w;"/></CORVANE_CLOUD_110_STATE>)", false },
        { "a processing instruction in the content", text (R"(<PARAM id="warmth" value="77.0"/><?note x?>text)"), false },
        { "elements 40 deep", text (R"(<PARAM id="warmth" value="77.0"/>)" + nested (40)), false },
        { "text beyond 4 KiB", text (R"(<PARAM id="warmth" value="77.0"/><!--)" + juce::String::repeatedString (" ", 4096) + "-->"), false },
        { "an entity that is not one of the five", withNote ("&e;"), false },
        { "markup read out of an unknown entity's name", text (R"(&<PARAM id="warmth" value="77.0"/>;)"), false },
        { "a character reference that the text cuts short", warmth + "&#x31", false },
        { "an ampersand that starts no reference", withNote ("a & b"), false },
        { "a reference to no character", withNote ("&#0;"), false },
        { "a reference to a surrogate", withNote ("&#xD800;"), false },
        { "a reference beyond U+10FFFF", withNote ("&#x110000;"), false },
        { "a reference with more digits than the parser reads", withNote ("&#x000000041;"), false },
        { "an overlong form", withBytes ({ 0xe0, 0x80, 0xaf }), false },
        { "a two-byte overlong form", withBytes ({ 0xc1, 0xbf }), false },
        { "a surrogate", withBytes ({ 0xed, 0xa0, 0x80 }), false },
        { "a value beyond U+10FFFF", withBytes ({ 0xf4, 0x90, 0x80, 0x80 }), false },
        { "a lead byte before an ASCII one", withBytes ({ 0xc3, 'x' }), false },
        { "a lead byte at the end", warmth + bytes ({ 0xe2, 0x82 }), false },
    };

    for (const auto& c : cases)
    {
        // Puts warmth back to 10 each time, or a 77 from an accepted case would remain for the
        // next one.
        set ({ 2.0f, 10.0f, 20.0f, -5.0f });

        juce::MemoryBlock block ("VC2!", 4);
        // Counts bytes, not characters, and leaves out the header and the closing byte.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) c.text.size());
        block.append (&length, 4);
        block.append (c.text.data(), c.text.size());
        block.append ("", 1);

        restore (block);
        EXPECT_FLOAT_EQ (values().warmth, c.restores ? 77.0f : 10.0f) << c.description;
    }
}

// The framework's own number reading overflowed a signed int on a long exponent.
TEST_F (SavedState, ReadsNumbersBeyondTheDoubleRangeAsInfinityOrZero)
{
    struct Case
    {
        juce::String text;
        float output;
    };

    const auto zeros = [] (int count) { return juce::String::repeatedString ("0", count); };
    // An exponent of 4294967296 is 2 to the power 32, which would wrap to 0 in 32 bits and turn
    // 1e4294967296 into 1 instead of the maximum, 12. Long digit runs must be weighed against the
    // exponent: 1 with 1100 zeros and e-1099 is 10, and so is 1e402 behind 400 decimal zeros.
    const Case cases[] = {
        { "1e4294967296", 12.0f },
        { "-2.5e+4294967297", -24.0f },
        { "5e-4294967296", 0.0f },
        { "1e" + juce::String::repeatedString ("9", 40), 12.0f },
        { "-1" + zeros (1100), -24.0f },
        { "1" + zeros (1100) + "e-1099", 10.0f },
        { "0." + zeros (400) + "1e402", 10.0f },
        { "-0." + zeros (400) + "1", 0.0f },
        { "120.0000319073e00019073847412109", 12.0f },
        { " +7.5", 7.5f },
        { "-1.5dB", -1.5f },
        { "x", 0.0f },
    };

    for (const auto& c : cases)
    {
        // No case expects -6, so a text that left the parameter alone would fail.
        set ("output", -6.0f);
        restoreText (stateText (R"(<PARAM id="output" value=")" + c.text + R"("/>)"));
        EXPECT_FLOAT_EQ (values().output, c.output) << "restored " << c.text;

        auto* output = processor.parameterState.getParameter ("output");
        // Text typed into a host takes another way in than a restored state. It yields a
        // normalised value without setting the parameter, and has to agree with the restored
        // result.
        EXPECT_FLOAT_EQ (output->convertFrom0to1 (output->getValueForText (c.text)), c.output) << "typed " << c.text;
    }
}
} // namespace
