// libFuzzer entry point: every input is the text that a host hands the LV2 plug-in's state
// restore for its saved-state key, through the descriptor's state interface as hosts call it.
// It aborts when a restore leaves a parameter off its range or grid, or when the state saved
// after it does not restore to itself.

#include "lv2/Lv2PluginInstance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" const LV2_Descriptor* lv2_descriptor (uint32_t index);

namespace
{
std::deque<std::string> uris;

LV2_URID map (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) i + 1;

    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

LV2_URID_Map uridMap { nullptr, map };
int32_t maxBlockLength = 512;
const LV2_Descriptor* descriptor = nullptr;
const LV2_State_Interface* stateInterface = nullptr;
LV2_Handle instance = nullptr;

/** What the host hands the plug-in's restore: one property, of the type given. */
struct StoredProperty
{
    const void* data;
    size_t size;
    LV2_URID type;
};

const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& stored = *static_cast<const StoredProperty*> (handle);

    if (key != map (nullptr, corvane::lv2::stateKeyUri))
        return nullptr;

    *size = stored.size;
    *type = stored.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return stored.data;
}

/** The state text that the plug-in saves now. */
std::string savedText()
{
    std::string text;
    const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
    {
        static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size);
        return LV2_STATE_SUCCESS;
    };
    stateInterface->save (instance, store, &text, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return text;
}

void restore (const void* data, size_t size)
{
    StoredProperty stored { data, size, map (nullptr, LV2_ATOM__String) };
    stateInterface->restore (instance, retrieve, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
}

[[noreturn]] void fail (const std::string& problem)
{
    std::cerr << "LV2 state invariant broken: " << problem << "\n";
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static const LV2_Options_Option options[] { { LV2_OPTIONS_INSTANCE, 0, map (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                                                  map (nullptr, LV2_ATOM__Int), &maxBlockLength },
                                                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    static const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    static const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    static const LV2_Feature* const features[] { &mapFeature, &optionsFeature, nullptr };

    descriptor = lv2_descriptor (0);
    stateInterface = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));

    // The instance stays until the process ends: the framework's shutdown at exit, after
    // libFuzzer's, frees twice.
    instance = descriptor->instantiate (descriptor, 48000.0, "", features);
    return instance != nullptr && stateInterface != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    restore (data, size);

    auto& processor = static_cast<corvane::lv2::Lv2PluginInstance*> (instance)->processor();

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        const auto value = ranged->convertFrom0to1 (ranged->getValue());
        const auto& range = ranged->getNormalisableRange();

        if (! (value >= range.start && value <= range.end) || std::abs (range.snapToLegalValue (value) - value) > 1.0e-4f)
            fail ((ranged->paramID + " is " + juce::String (value)).toStdString());
    }

    const auto saved = savedText();
    restore (saved.data(), saved.size());

    if (savedText() != saved)
        fail ("the saved state does not restore to itself");

    return 0;
}
