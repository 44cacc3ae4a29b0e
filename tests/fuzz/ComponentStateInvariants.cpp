/*
 * Puts one state block through a VST3 component and its controller, and returns the first broken
 * rule as text. The two objects keep their state between calls, so each check first loads a fixed
 * block with bypass off; whatever the tested block leaves untouched then comes from that start,
 * not from an earlier input. The values read right after the tested restore are the reference for
 * the later save and restore round.
 */
#include "ComponentStateInvariants.h"

#include "StateBlocks.h"

#include <juce_data_structures/juce_data_structures.h>

namespace corvane::test
{
namespace
{
using namespace Steinberg;

const char* const knownSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?> <CORVANE_CLOUD_110_STATE><PARAM id="detune" value="3.0"/>)"
    R"(<PARAM id="mix" value="40.0"/><PARAM id="output" value="-6.0"/><PARAM id="warmth" value="12.5"/></CORVANE_CLOUD_110_STATE>)";

// Writing leaves the stream's position at its end and setState may move it, so it is rewound
// before each reader. The result codes are ignored: a refused block is still checked by the values
// it leaves behind.
void restore (Vst::IComponent& component, Vst::IEditController& controller, const void* data, size_t size)
{
    MemoryStream stream;
    int32 written = 0;
    stream.write (const_cast<void*> (data), (int32) size, &written);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    component.setState (&stream);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    controller.setComponentState (&stream);
}

void restore (Vst::IComponent& component, Vst::IEditController& controller, const juce::MemoryBlock& block)
{
    restore (component, controller, block.getData(), block.getSize());
}

juce::MemoryBlock save (Vst::IComponent& component)
{
    MemoryStream stream;
    component.getState (&stream);
    return { stream.getData(), (size_t) stream.getSize() };
}

std::vector<double> controllerValues (Vst::IEditController& controller)
{
    std::vector<double> values;

    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller.getParameterInfo (i, info);
        values.push_back (controller.getParamNormalized (info.id));
    }

    return values;
}

// Empty when no parameter carries the bypass flag. An empty optional equals neither 0.0 nor 1.0,
// so the trailer check then fails and its message shows -1.
std::optional<double> bypassValue (Vst::IEditController& controller)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller.getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return controller.getParamNormalized (info.id);
    }

    return std::nullopt;
}

// The size comparison comes first, as a shorter block would put the start of the comparison before
// the data.
bool endsWith (const void* data, size_t size, const juce::MemoryBlock& tail)
{
    return size >= tail.getSize() && std::memcmp (static_cast<const char*> (data) + size - tail.getSize(), tail.getData(), tail.getSize()) == 0;
}
} // namespace

// The tree's size follows the tree, so a reader can work back from the block's end. The result is
// 31 bytes longer than the tree: two 8-byte integers and 15 characters without a terminator.
juce::MemoryBlock privateDataTrailer (bool bypassed)
{
    juce::MemoryOutputStream tree;
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", bypassed, nullptr);
    privateData.writeToStream (tree);

    juce::MemoryOutputStream trailer;
    trailer.writeInt64 (0);
    trailer << tree.getMemoryBlock();
    trailer.writeInt64 ((juce::int64) tree.getDataSize());
    trailer << "JUCEPrivateData";
    return trailer.getMemoryBlock();
}

juce::String checkComponentStateRestore (Vst::IComponent& component, Vst::IEditController& controller, const void* data, size_t size)
{
    auto known = makeStateBlock (knownSettings);
    known.append (privateDataTrailer (false).getData(), privateDataTrailer (false).getSize());
    restore (component, controller, known);

    restore (component, controller, data, size);
    const auto after = controllerValues (controller);

    // NaN passes both range comparisons, hence the separate finite test. It also matters for the
    // last check, where NaN would differ even from itself.
    for (size_t i = 0; i < after.size(); ++i)
        if (! std::isfinite (after[i]) || after[i] < 0.0 || after[i] > 1.0)
            return "after the restore parameter " + juce::String ((int) i) + " holds " + juce::String (after[i], 8);

    for (const auto bypassed : { false, true })
        if (endsWith (data, size, privateDataTrailer (bypassed)) && bypassValue (controller) != (bypassed ? 1.0 : 0.0))
            return "a block whose trailer names bypass " + juce::String (bypassed ? "on" : "off") + " restored bypass "
                 + juce::String (bypassValue (controller).value_or (-1.0));

    const auto saved = save (component);
    restore (component, controller, saved);

    if (save (component) != saved)
        return "saving, restoring and saving again changes the component state";

    // Equal component bytes do not show that the controller followed, so its values are compared
    // too, exactly and in index order.
    if (controllerValues (controller) != after)
        return "restoring the saved component state changes the parameter values";

    return {};
}
} // namespace corvane::test
