// The saved state as a host stores and restores it.

#include "ComponentStateInvariants.h"
#include "HostedPlugin.h"
#include "StateBlocks.h"
#include "Vst3InstanceTest.h"

namespace
{
using namespace Steinberg;
using corvane::hosting::Vst3Module;

// Copies the stream's bytes into a block of their own, because the stream dies with this function.
// A failed getState is recorded without stopping the test, so the caller goes on with whatever was
// written.
juce::MemoryBlock componentState (Vst::IComponent& component)
{
    MemoryStream stream;
    EXPECT_EQ (component.getState (&stream), kResultOk);
    return { stream.getData(), (size_t) stream.getSize() };
}

// Hands back the plug-in's result without checking it: the tests judge a restore by the state read
// afterwards.
tresult setComponentState (Vst::IComponent& component, const juce::MemoryBlock& block)
{
    MemoryStream stream;
    int32 written = 0;
    stream.write (const_cast<void*> (block.getData()), (int32) block.getSize(), &written);
    // Writing left the position at the end; without the rewind setState would find nothing to
    // read.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    return component.setState (&stream);
}

// Cuts a component state down to the plug-in's own block, leaving out the framework's trailer. The
// minimum keeps a state that is too short from being read past its end; it then compares unequal
// by its size.
juce::MemoryBlock head (const juce::MemoryBlock& block, size_t size)
{
    return { block.getData(), std::min (size, block.getSize()) };
}

class ComponentState : public corvane::test::Vst3InstanceTest
{
};

TEST_F (ComponentState, NewInstanceStartsWithThe226ByteBlock)
{
    const auto state = componentState (instance->component());
    const auto expected = corvane::test::makeStateBlock (corvane::test::defaultStateText);

    // Both sizes are pinned before the bytes are compared, so a changed default text shows up as a
    // wrong size first.
    ASSERT_EQ (expected.getSize(), 226u);
    ASSERT_GE (state.getSize(), 226u);
    EXPECT_EQ (head (state, 226), expected);
}

TEST_F (ComponentState, IgnoresEveryBadBlock)
{
    // All four values differ from the defaults, so a bad block that resets the plug-in is noticed
    // just as one that is partly applied.
    const auto good = corvane::test::makeStateBlock (corvane::test::stateText (
        R"(<PARAM id="detune" value="4.0"/><PARAM id="mix" value="35.0"/><PARAM id="output" value="-2.5"/><PARAM id="warmth" value="12.5"/>)"));
    setComponentState (instance->component(), good);
    const auto before = componentState (instance->component());
    // Proves that the good block was taken. Otherwise the loop below would only show that the
    // defaults stay as they are.
    ASSERT_EQ (head (before, good.getSize()), good);

    for (const auto& bad : corvane::test::badStateBlocks())
    {
        // Nothing is reset between the blocks: each has to leave the state as it was, so the next
        // starts from the same one. After a first failure the later ones may only be its
        // consequence.
        setComponentState (instance->component(), bad.bytes);
        EXPECT_EQ (componentState (instance->component()), before) << bad.description;
    }
}

// The framework appends a trailer to the block: private data, its size as 8 bytes, and a magic word.
TEST_F (ComponentState, IgnoresABlockWhoseTrailerNamesTooLargeASize)
{
    const auto saved = componentState (instance->component());
    const juce::String magic ("JUCEPrivateData");
    // The trailer ends in 8 bytes of size and the 15 of the magic word, so a state longer than 226
    // + 8 + 15 = 249 bytes has room for private data too.
    ASSERT_GT (saved.getSize(), 226u + 8u + (size_t) magic.length());
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + saved.getSize() - (size_t) magic.length(), magic.length()), magic);

    // The first size is just larger than what can precede the size field, the second is far beyond
    // any block here, and the third is near the top of 64 bits: 2^64 - 21 plus the 23 bytes of
    // size field and magic word wraps round to 2, which a check done by adding would accept.
    for (const juce::uint64 size : { (juce::uint64) saved.getSize(), (juce::uint64) 1 << 40, ~(juce::uint64) 0 - 20 })
    {
        auto bad = saved;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
        // Overwrites the size field in place, 15 + 8 = 23 bytes before the end. The length and all
        // other bytes stay, so the size alone makes the block bad.
        bad.copyFrom (&littleEndian, (int) (bad.getSize() - (size_t) magic.length() - sizeof (littleEndian)), sizeof (littleEndian));

        setComponentState (instance->component(), bad);
        EXPECT_EQ (componentState (instance->component()), saved) << "trailer size " << size;
    }
}

// Finds the parameter by its title, so the tests need not know the ids. An unknown title records a
// failure and gives -1, which is outside the normalised range of 0 to 1 and so fails the caller's
// comparison as well.
double normalisedValue (Vst::IEditController& controller, const juce::String& title)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller.getParameterInfo (i, info) == kResultOk && corvane::hosting::fromVst3String (info.title) == title)
            return controller.getParamNormalized (info.id);
    }

    ADD_FAILURE() << "no parameter " << title;
    return -1.0;
}

// The component takes the block before the controller is told of a new state. The controller's
// stream is empty, so the values read from it afterwards cannot have come out of that stream.
void restoreSession (Vst3Module::Instance& instance, const juce::MemoryBlock& block)
{
    setComponentState (instance.component(), block);
    MemoryStream stream;
    instance.controller().setComponentState (&stream);
}

juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& trailer)
{
    auto result = block;
    result.append (trailer.getData(), trailer.getSize());
    return result;
}

// A value tree as the framework's stream writer writes one, built by hand so that it can be any
// shape: its type, properties and children.
struct TreeBytes
{
    juce::MemoryOutputStream out;

    // The terminating zero is written too, since it is what ends a string in the stream.
    TreeBytes& text (const char* t) { out.write (t, std::strlen (t) + 1); return *this; }
    // A compressed integer is a byte giving the number of value bytes, then those bytes, lowest
    // first: 5 becomes 1, 5 and 0 is a single 0. Announcing two billion therefore takes only five
    // bytes.
    TreeBytes& count (int n) { out.writeCompressedInt (n); return *this; }
    TreeBytes& bytes (std::initializer_list<int> values) { for (auto v : values) out.writeByte ((char) v); return *this; }
    TreeBytes& repeat (int times, std::initializer_list<int> values) { for (int i = 0; i < times; ++i) bytes (values); return *this; }

    // Wraps the tree as a saved state ends: eight zero bytes, the tree, its size, the magic word.
    // The size counts the tree alone, without the zeros before it.
    juce::MemoryBlock trailer() const
    {
        juce::MemoryOutputStream result;
        result.writeInt64 (0);
        result << out.getMemoryBlock();
        result.writeInt64 ((juce::int64) out.getDataSize());
        result << "JUCEPrivateData";
        return result.getMemoryBlock();
    }
};

TEST_F (ComponentState, ASavedSessionRestoresExactly)
{
    const auto session = withTrailer (corvane::test::makeStateBlock (corvane::test::stateText (
                                          R"(<PARAM id="detune" value="4.0"/><PARAM id="mix" value="12.30000019073486"/>)"
                                          R"(<PARAM id="output" value="-24.0"/><PARAM id="warmth" value="12.5"/>)")),
                                      corvane::test::privateDataTrailer (true));

    // The instance starts at the defaults with the bypass off, so everything checked below must
    // come from the session.
    EXPECT_EQ (componentState (instance->component()),
               withTrailer (corvane::test::makeStateBlock (corvane::test::defaultStateText), corvane::test::privateDataTrailer (false)));

    restoreSession (*instance, session);
    // Compares every byte, trailer included. The long mix value is 12.3 as a float written out in
    // full, so a restore that rounded it would save another text.
    EXPECT_EQ (componentState (instance->component()), session);
    EXPECT_EQ (normalisedValue (instance->controller(), "Bypass"), 1.0);
    // Detune runs from 1 to 5, so 4 is (4 - 1) / 4 = 0.75. Likewise 12.3 of 100 is 0.123, and -24
    // is the bottom of Output's range, hence 0.
    EXPECT_DOUBLE_EQ (normalisedValue (instance->controller(), "Detune"), 0.75);
    EXPECT_NEAR (normalisedValue (instance->controller(), "Dry Wet"), 0.123, 1.0e-6);
    EXPECT_EQ (normalisedValue (instance->controller(), "Output"), 0.0);
}

// The tree in the trailer was read with the framework's stream reader: nested deep, it overflowed
// the stack; with a count of two billion it reserved gigabytes. Only the trailers that the
// framework writes are read; in place of another the bypass stays, and the plug-in's part restores.
TEST_F (ComponentState, ReadsOnlyThePrivateDataThatTheFrameworkWrites)
{
    const auto warmth = corvane::test::makeStateBlock (corvane::test::stateText (R"(<PARAM id="warmth" value="77.0"/>)"));

    struct Case
    {
        const char* description;
        // Writes what follows the type name: the number of properties, the properties, then the
        // number of children and the children.
        std::function<void (TreeBytes&)> writeAfterType;
    };

    // The first five are hostile by depth or by an announced count; the last two are small and
    // differ from the framework's trailer only in the type or number of their properties.
    const Case cases[] = {
        { "100000 nested arrays as the bypass value",
          [] (TreeBytes& t) { t.count (1).text ("Bypass").repeat (100000, { 1, 1, 7, 1, 1 }).count (0).count (0); } },
        { "400000 nested children", [] (TreeBytes& t) { t.count (0).count (1).repeat (400000, { 'a', 0, 0, 1, 1 }).bytes ({ 'a', 0, 0, 0 }); } },
        { "two billion children", [] (TreeBytes& t) { t.count (0).count (0x7fffffff); } },
        { "an array announcing two billion elements",
          [] (TreeBytes& t) { t.count (1).text ("Bypass").count (1).bytes ({ 7 }).count (0x7fffffff).count (0); } },
        { "binary data announcing two gigabytes", [] (TreeBytes& t) { t.count (1).text ("Bypass").count (0x7fffffff).bytes ({ 8 }).count (0); } },
        { "a bypass given as a number", [] (TreeBytes& t) { t.count (1).text ("Bypass").count (5).bytes ({ 1, 0, 0, 0, 0 }).count (0); } },
        { "a bypass and another property",
          [] (TreeBytes& t) { t.count (2).text ("Bypass").count (1).bytes ({ 3 }).text ("x").count (1).bytes ({ 2 }).count (0); } },
    };

    for (const auto& c : cases)
    {
        TreeBytes tree;
        c.writeAfterType (tree.text ("JUCEPrivateData"));

        // Puts the bypass on and Warmth back to its default before each case. Without it, the 77
        // left by the case before would hide a block that was not restored.
        restoreSession (*instance, withTrailer (corvane::test::makeStateBlock (corvane::test::defaultStateText), corvane::test::privateDataTrailer (true)));
        restoreSession (*instance, withTrailer (warmth, tree.trailer()));

        EXPECT_EQ (normalisedValue (instance->controller(), "Bypass"), 1.0) << c.description;
        EXPECT_NEAR (normalisedValue (instance->controller(), "Warmth"), 0.77, 1.0e-6) << c.description;
    }
}

// Every input the fuzzers keep, through the whole host path: the plug-in's state blocks and whole
// component states, the hostile shapes among them.
TEST_F (ComponentState, EveryStoredInputKeepsTheInvariants)
{
    int inputs = 0;

    for (const auto* folder : { CORVANE_FUZZ_CORPUS_DIR, CORVANE_FUZZ_REGRESSIONS_DIR, CORVANE_COMPONENT_FUZZ_CORPUS_DIR, CORVANE_COMPONENT_FUZZ_REGRESSIONS_DIR })
    {
        for (const auto& file : juce::File (folder).findChildFiles (juce::File::findFiles, false, "*.bin"))
        {
            juce::MemoryBlock block;
            ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
            // An empty string means that the invariants held; any other text is printed as the
            // failure. One instance takes all the inputs, so each is restored over what the last
            // one left.
            EXPECT_EQ (corvane::test::checkComponentStateRestore (instance->component(), instance->controller(), block.getData(), block.getSize()),
                       juce::String())
                << file.getFileName();
            ++inputs;
        }
    }

    // A missing or empty folder yields no files and no error, so without this count the test could
    // pass having read nothing.
    EXPECT_GT (inputs, 30);
}

using corvane::test::HostedPlugin;

TEST_F (HostedPlugin, StateRoundTripsThroughTheHost)
{
    ASSERT_NE (plugin, nullptr);
    const std::pair<const char*, float> settings[] = { { "Detune", 0.75f }, { "Warmth", 0.333f }, { "Dry Wet", 0.5f }, { "Output", 0.1f } };

    for (const auto& [name, value] : settings)
        parameter (name).setValueNotifyingHost (value);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    // Compares with what the first instance holds rather than with the table, so a value that the
    // parameter snaps to a step is no failure.
    for (const auto& [name, value] : settings)
        EXPECT_FLOAT_EQ (parameter (*restored, name).getValue(), parameter (name).getValue()) << name;

    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    // The second save must match byte for byte, which also covers what the four values do not
    // show.
    EXPECT_EQ (savedAgain, saved);
}
} // namespace
