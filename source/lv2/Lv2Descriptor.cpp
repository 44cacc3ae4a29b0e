// The plug-in's LV2 entry point: the descriptor whose functions a host calls.

#include "Lv2PluginInstance.h"

namespace
{
using corvane::lv2::Lv2PluginInstance;

Lv2PluginInstance& instanceOf (LV2_Handle handle)
{
    // The cast is unchecked: the handle must be one that instantiate returned, not null and not
    // yet cleaned up.
    return *static_cast<Lv2PluginInstance*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    // Ownership passes to the host until it calls cleanup, which deletes the instance. An empty
    // result becomes a null handle, LV2's sign of failure.
    return Lv2PluginInstance::create (sampleRate, features).release();
}

LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                            uint32_t, const LV2_Feature* const*)
{
    return instanceOf (handle).save (store, state);
}

LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                               uint32_t, const LV2_Feature* const*)
{
    return instanceOf (handle).restore (retrieve, state);
}

const void* extensionData (const char* uri)
{
    // Static, since the host uses the returned pointer after this call has ended.
    static const LV2_State_Interface stateInterface { saveState, restoreState };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // The entries follow the struct's member order: the empty function after run is deactivate,
    // and the deleting one is cleanup.
    static const LV2_Descriptor descriptor {
        corvane::lv2::pluginUri,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
        [] (LV2_Handle handle) { instanceOf (handle).activate(); },
        [] (LV2_Handle handle, uint32_t numSamples) { instanceOf (handle).run (numSamples); },
        [] (LV2_Handle) {},
        [] (LV2_Handle handle) { delete static_cast<Lv2PluginInstance*> (handle); },
        extensionData
    };

    // Hosts count up from 0 until they get null, so index 1 ends the list.
    return index == 0 ? &descriptor : nullptr;
}
