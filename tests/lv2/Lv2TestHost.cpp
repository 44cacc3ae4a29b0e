#include "Lv2TestHost.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <stdexcept>

namespace corvane::test
{
namespace
{
constexpr auto pluginUri = CORVANE_LV2_URI;
constexpr size_t atomBufferBytes = 16384;

std::string fileUri (std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';

    return "file://" + path;
}
} // namespace

UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<UridMap*> (handle);
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    };
}

LV2_URID UridMap::map (const std::string& uri)
{
    const auto it = std::find (uris.begin(), uris.end(), uri);

    if (it != uris.end())
        return (LV2_URID) (it - uris.begin()) + 1;

    uris.push_back (uri);
    return (LV2_URID) uris.size();
}

std::string UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
}

Lv2TestHost::Lv2TestHost (const std::string& bundlePath)
    : lilvWorld (lilv_world_new())
{
    lv2_atom_forge_init (&forge, urids.mapFeatureData());

    // LV2's core vocabulary, for the plug-in classes, and the one bundle; not the plug-ins
    // installed for the user, among which an installed Corvane would take the place of this one.
    for (const auto& path : { std::string (CORVANE_LV2_CORE_BUNDLE), bundlePath })
    {
        auto* bundle = lilv_new_uri (lilvWorld, fileUri (path).c_str());
        lilv_world_load_bundle (lilvWorld, bundle);
        lilv_node_free (bundle);
    }

    // The core vocabulary's own description holds the plug-in classes.
    auto* coreVocabulary = lilv_new_uri (lilvWorld, LV2_CORE_URI);
    lilv_world_load_resource (lilvWorld, coreVocabulary);
    lilv_node_free (coreVocabulary);
    lilv_world_load_plugin_classes (lilvWorld);

    auto* uri = lilv_new_uri (lilvWorld, pluginUri);
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uri);
    lilv_node_free (uri);

    if (lilvPlugin == nullptr)
        return;

    lilvInstance = lilv_plugin_instantiate (lilvPlugin, sampleRate, features());

    if (lilvInstance == nullptr)
        return;

    const auto numPorts = lilv_plugin_get_num_ports (lilvPlugin);
    audioBuffers.assign (numPorts, std::vector<float> ((size_t) blockSize, 0.0f));
    controlValues.assign (numPorts, 0.0f);
    inputBuffer.assign (atomBufferBytes / sizeof (uint64_t), 0);
    outputBuffer.assign (atomBufferBytes / sizeof (uint64_t), 0);

    auto* audioClass   = lilv_new_uri (lilvWorld, LV2_CORE__AudioPort);
    auto* controlClass = lilv_new_uri (lilvWorld, LV2_CORE__ControlPort);
    auto* inputClass   = lilv_new_uri (lilvWorld, LV2_CORE__InputPort);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (lilvPlugin, index);
        const auto isInput = lilv_port_is_a (lilvPlugin, port, inputClass);
        void* data = nullptr;

        if (lilv_port_is_a (lilvPlugin, port, audioClass))
        {
            data = audioBuffers[index].data();
        }
        else if (lilv_port_is_a (lilvPlugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (lilvPlugin, port, &defaultValue, nullptr, nullptr);
            controlValues[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            data = &controlValues[index];
        }
        else
        {
            data = isInput ? inputBuffer.data() : outputBuffer.data();
        }

        lilv_instance_connect_port (lilvInstance, index, data);
    }

    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (inputClass);

    lilv_instance_activate (lilvInstance);
    beginInputSequence();
}

Lv2TestHost::~Lv2TestHost()
{
    if (lilvInstance != nullptr)
    {
        lilv_instance_deactivate (lilvInstance);
        lilv_instance_free (lilvInstance);
    }

    lilv_world_free (lilvWorld);
}

const LV2_Feature* const* Lv2TestHost::features()
{
    options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                  urids.map (LV2_ATOM__Int), &maxBlockLength },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    mapFeature = { LV2_URID__map, urids.mapFeatureData() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    featureList = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };
    return featureList.data();
}

std::string Lv2TestHost::parameterUri (const std::string& id)
{
    return std::string (pluginUri) + ":" + id;
}

void Lv2TestHost::beginInputSequence()
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputBuffer.data()), atomBufferBytes);
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
}

void Lv2TestHost::queueGet (const std::string& propertyUri, const std::string& subjectUri)
{
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));

    if (! subjectUri.empty())
    {
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
        lv2_atom_forge_urid (&forge, urids.map (subjectUri));
    }

    if (! propertyUri.empty())
    {
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (propertyUri));
    }

    lv2_atom_forge_pop (&forge, &frame);
}

void Lv2TestHost::queueSet (const std::string& propertyUri, float value)
{
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Set));
    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
    lv2_atom_forge_urid (&forge, urids.map (propertyUri));
    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
    lv2_atom_forge_float (&forge, value);
    lv2_atom_forge_pop (&forge, &frame);
}

std::map<std::string, ReportedValue> Lv2TestHost::run()
{
    lv2_atom_forge_pop (&forge, &sequenceFrame);

    // The host hands the plug-in an empty chunk of the notify port's capacity to write into.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputBuffer.data());
    output->atom.type = urids.map (LV2_ATOM__Chunk);
    output->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));

    lilv_instance_run (lilvInstance, (uint32_t) blockSize);

    std::map<std::string, ReportedValue> reported;
    const auto set = urids.map (LV2_PATCH__Set);
    const auto property = urids.map (LV2_PATCH__property);
    const auto value = urids.map (LV2_PATCH__value);
    const auto floatType = urids.map (LV2_ATOM__Float);
    const auto intType = urids.map (LV2_ATOM__Int);

    if (output->atom.type == urids.map (LV2_ATOM__Sequence))
    {
        LV2_ATOM_SEQUENCE_FOREACH (output, event)
        {
            if (event->body.type != urids.map (LV2_ATOM__Object))
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != set)
                continue;

            const LV2_Atom* key = nullptr;
            const LV2_Atom* atom = nullptr;
            lv2_atom_object_get (object, property, &key, value, &atom, 0);

            if (key == nullptr || atom == nullptr)
                continue;

            const auto uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body);

            if (atom->type == floatType)
                reported[uri] = { uri, reinterpret_cast<const LV2_Atom_Float*> (atom)->body, false };
            else if (atom->type == intType)
                reported[uri] = { uri, (double) reinterpret_cast<const LV2_Atom_Int*> (atom)->body, true };
        }
    }

    beginInputSequence();
    return reported;
}

LilvState* Lv2TestHost::saveState()
{
    return lilv_state_new_from_instance (lilvPlugin, lilvInstance, urids.mapFeatureData(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features());
}

void Lv2TestHost::restoreState (const LilvState& state)
{
    lilv_state_restore (&state, lilvInstance, nullptr, nullptr, 0, features());
}

std::vector<std::string> Lv2TestHost::presetLabels()
{
    std::vector<std::string> labels;
    auto* presetClass = lilv_new_uri (lilvWorld, LV2_PRESETS__Preset);
    auto* labelUri = lilv_new_uri (lilvWorld, LILV_NS_RDFS "label");
    auto* presets = lilv_plugin_get_related (lilvPlugin, presetClass);

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (lilvWorld, preset);
        auto* label = lilv_world_get (lilvWorld, preset, labelUri, nullptr);
        labels.push_back (label != nullptr ? lilv_node_as_string (label) : "");
        lilv_node_free (label);
    }

    lilv_nodes_free (presets);
    lilv_node_free (labelUri);
    lilv_node_free (presetClass);
    return labels;
}
std::string Lv2TestHost::objectOf (const std::string& subjectUri, const std::string& predicateUri)
{
    auto* subject = lilv_new_uri (lilvWorld, subjectUri.c_str());
    auto* predicate = lilv_new_uri (lilvWorld, predicateUri.c_str());
    auto* object = lilv_world_get (lilvWorld, subject, predicate, nullptr);
    std::string text = object != nullptr ? lilv_node_as_string (object) : "";
    lilv_node_free (object);
    lilv_node_free (predicate);
    lilv_node_free (subject);
    return text;
}

std::vector<std::pair<float, std::string>> Lv2TestHost::scalePointsOf (const std::string& propertyUri)
{
    std::vector<std::pair<float, std::string>> points;
    auto* property = lilv_new_uri (lilvWorld, propertyUri.c_str());
    auto* scalePoint = lilv_new_uri (lilvWorld, LV2_CORE__scalePoint);
    auto* labelUri = lilv_new_uri (lilvWorld, LILV_NS_RDFS "label");
    auto* valueUri = lilv_new_uri (lilvWorld, LILV_NS_RDF "value");
    auto* nodes = lilv_world_find_nodes (lilvWorld, property, scalePoint, nullptr);

    LILV_FOREACH (nodes, i, nodes)
    {
        const auto* point = lilv_nodes_get (nodes, i);
        auto* label = lilv_world_get (lilvWorld, point, labelUri, nullptr);
        auto* value = lilv_world_get (lilvWorld, point, valueUri, nullptr);

        if (label != nullptr && value != nullptr)
            points.emplace_back (lilv_node_as_float (value), lilv_node_as_string (label));

        lilv_node_free (label);
        lilv_node_free (value);
    }

    lilv_nodes_free (nodes);
    lilv_node_free (valueUri);
    lilv_node_free (labelUri);
    lilv_node_free (scalePoint);
    lilv_node_free (property);
    std::sort (points.begin(), points.end());
    return points;
}
} // namespace corvane::test
