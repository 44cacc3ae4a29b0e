#include "RealtimeProcessCall.h"

#include "RealtimeContext.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <array>
#include <cstring>

namespace corvane::torture
{
namespace
{
using Steinberg::Vst::IAudioProcessor;
using ProcessFunction = Steinberg::tresult (PLUGIN_API*) (IAudioProcessor*, Steinberg::Vst::ProcessData&);

// JUCE's hosting holds the plug-in's IAudioProcessor and calls it from inside its own processBlock,
// so the call is caught in the object itself: its table of virtual functions is replaced by a copy
// whose process entry enters the real-time context around the plug-in's own. The layout is the
// Itanium C++ ABI's, as with every Linux compiler: two words of type information before the
// entries, and a pointer to a virtual member function holding 1 + its entry's byte offset.
constexpr std::size_t headerEntries = 2;

std::array<void*, headerEntries + 16> replacementTable {};
ProcessFunction pluginProcess = nullptr;

Steinberg::tresult PLUGIN_API realtimeProcess (IAudioProcessor* processor, Steinberg::Vst::ProcessData& data)
{
    const ScopedRealtimeContext realtimeContext;
    return pluginProcess (processor, data);
}

template <typename Member>
std::size_t entryIndex (Member member)
{
    std::ptrdiff_t encoded = 0;
    std::memcpy (&encoded, &member, sizeof (encoded));
    return (std::size_t) (encoded - 1) / sizeof (void*);
}
} // namespace

bool declareProcessCallsRealtime (juce::AudioPluginInstance& plugin)
{
    if (__rtsan_realtime_enter == nullptr || pluginProcess != nullptr)
        return false;

    struct ComponentOf final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    IAudioProcessor* processor = nullptr;

    if (visitor.component == nullptr
        || visitor.component->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk)
        return false;

    // The interface's last function ends its part of the table.
    const auto index = entryIndex (&IAudioProcessor::process);
    const auto entries = entryIndex (&IAudioProcessor::getTailSamples) + 1;
    jassert (headerEntries + entries <= replacementTable.size());

    void** const originalTable = *reinterpret_cast<void***> (processor);
    std::memcpy (replacementTable.data(), originalTable - headerEntries, (headerEntries + entries) * sizeof (void*));
    pluginProcess = reinterpret_cast<ProcessFunction> (originalTable[index]);
    replacementTable[headerEntries + index] = reinterpret_cast<void*> (&realtimeProcess);
    *reinterpret_cast<void***> (processor) = replacementTable.data() + headerEntries;

    processor->release();
    return true;
}
} // namespace corvane::torture
