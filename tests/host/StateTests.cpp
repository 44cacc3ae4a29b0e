// The saved state as a host stores and restores it.

#include "HostedPlugin.h"
#include "StateBlocks.h"
#include "Vst3Module.h"

namespace
{
using namespace Steinberg;
using corvane::hosting::Vst3Module;

juce::MemoryBlock componentState (Vst::IComponent& component)
{
    MemoryStream stream;
    EXPECT_EQ (component.getState (&stream), kResultOk);
    return { stream.getData(), (size_t) stream.getSize() };
}

tresult setComponentState (Vst::IComponent& component, const juce::MemoryBlock& block)
{
    MemoryStream stream;
    int32 written = 0;
    stream.write (const_cast<void*> (block.getData()), (int32) block.getSize(), &written);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    return component.setState (&stream);
}

juce::MemoryBlock head (const juce::MemoryBlock& block, size_t size)
{
    return { block.getData(), std::min (size, block.getSize()) };
}

class ComponentState : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        module = Vst3Module::open (corvane::hosting::builtBundle(), error);
        ASSERT_NE (module, nullptr) << error;
        instance = module->createInstance (error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        module.reset();
    }

    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Module::Instance> instance;
};

TEST_F (ComponentState, NewInstanceStartsWithThe226ByteBlock)
{
    const auto state = componentState (instance->component());
    const auto expected = corvane::test::makeStateBlock (corvane::test::defaultStateText);

    ASSERT_EQ (expected.getSize(), 226u);
    ASSERT_GE (state.getSize(), 226u);
    EXPECT_EQ (head (state, 226), expected);
}

TEST_F (ComponentState, IgnoresEveryBadBlock)
{
    const auto good = corvane::test::makeStateBlock (corvane::test::stateText (
        R"(<PARAM id="detune" value="4.0"/><PARAM id="mix" value="35.0"/><PARAM id="output" value="-2.5"/><PARAM id="warmth" value="12.5"/>)"));
    setComponentState (instance->component(), good);
    const auto before = componentState (instance->component());
    ASSERT_EQ (head (before, good.getSize()), good);

    for (const auto& bad : corvane::test::badStateBlocks())
    {
        setComponentState (instance->component(), bad.bytes);
        EXPECT_EQ (componentState (instance->component()), before) << bad.description;
    }
}

// The framework appends a trailer to the block: private data, its size as 8 bytes, and a magic word.
TEST_F (ComponentState, IgnoresABlockWhoseTrailerNamesTooLargeASize)
{
    const auto saved = componentState (instance->component());
    const juce::String magic ("JUCEPrivateData");
    ASSERT_GT (saved.getSize(), 226u + 8u + (size_t) magic.length());
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + saved.getSize() - (size_t) magic.length(), magic.length()), magic);

    for (const juce::uint64 size : { (juce::uint64) saved.getSize(), (juce::uint64) 1 << 40, ~(juce::uint64) 0 - 20 })
    {
        auto bad = saved;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
        bad.copyFrom (&littleEndian, (int) (bad.getSize() - (size_t) magic.length() - sizeof (littleEndian)), sizeof (littleEndian));

        setComponentState (instance->component(), bad);
        EXPECT_EQ (componentState (instance->component()), saved) << "trailer size " << size;
    }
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

    for (const auto& [name, value] : settings)
        EXPECT_FLOAT_EQ (parameter (*restored, name).getValue(), parameter (name).getValue()) << name;

    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
}
} // namespace
