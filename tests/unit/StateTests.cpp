#include "CorvaneCompactProcessor.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
using corvane::test::makeStateBlock;
using corvane::test::stateText;

struct Values
{
    float detune, warmth, mix, output;

    bool operator== (const Values& other) const
    {
        // Snapping to the 0.1 grid leaves float rounding: -24 + 313 * 0.1 is 7.2999992.
        const auto near = [] (float a, float b) { return std::abs (a - b) < 1.0e-5f; };
        return near (detune, other.detune) && near (warmth, other.warmth) && near (mix, other.mix) && near (output, other.output);
    }
};

std::ostream& operator<< (std::ostream& os, const Values& v)
{
    return os << "{ detune " << v.detune << ", warmth " << v.warmth << ", mix " << v.mix << ", output " << v.output << " }";
}

class SavedState : public testing::Test
{
protected:
    Values values()
    {
        const auto raw = [this] (const char* id) { return processor.parameterState.getRawParameterValue (id)->load(); };
        return { raw ("detune"), raw ("warmth"), raw ("mix"), raw ("output") };
    }

    void set (const char* id, float value)
    {
        auto* p = processor.parameterState.getParameter (id);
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

    ASSERT_EQ (block.getSize(), 226u);
    EXPECT_EQ (block, expected);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (bytes[4], 0xD9);
    EXPECT_EQ (bytes[5], 0x00);
    EXPECT_EQ (bytes[225], 0x00);
}

TEST_F (SavedState, OverwritesTheGivenBlock)
{
    juce::MemoryBlock block (1000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 226u);
}

TEST_F (SavedState, WritesRealValuesWithTheFrameworkNumberText)
{
    set ({ 4.0f, 12.5f, 12.3f, -24.0f });

    EXPECT_EQ (savedText(), stateText (R"(<PARAM id="detune" value="4.0"/><PARAM id="mix" value="12.30000019073486"/>)"
                                       R"(<PARAM id="output" value="-24.0"/><PARAM id="warmth" value="12.5"/>)"));
}

TEST_F (SavedState, RoundTripRestoresEveryValue)
{
    set ({ 5.0f, 66.6f, 50.0f, -3.2f });
    const auto before = values();
    const auto block = save();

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
        { "a processing instruction in the content is skipped", R"(<PARAM id="warmth" value="5.5"/><?note x?>text)",
          { 3.0f, 5.5f, 60.0f, -6.0f } },
    };

    for (const auto& c : cases)
    {
        set (start);

        restoreText (stateText (c.children));
        EXPECT_EQ (values(), c.expected) << c.description;
    }
}

TEST_F (SavedState, KeepsUnknownChildrenWhenSavingAgain)
{
    restoreText (stateText (R"(<PARAM id="detune" value="2.0"/><PARAM id="sparkle" value="9.0"/>)"));

    EXPECT_EQ (savedText(), stateText (R"(<PARAM id="detune" value="2.0"/><PARAM id="sparkle" value="9.0"/>)"
                                       R"(<PARAM id="warmth" value="0.0"/><PARAM id="mix" value="100.0"/>)"
                                       R"(<PARAM id="output" value="0.0"/>)"));
}
} // namespace
