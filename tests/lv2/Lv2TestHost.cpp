/*
 * Hosts one plug-in through lilv for the tests. The constructor loads the bundle, instantiates the
 * plug-in, gives each port a buffer or a value and, unless told to wait, connects and activates
 * it; from then on the plug-in reads and writes the host's own vectors, so a port set between
 * blocks takes effect at the next run. State saving and restoring go through the same control
 * values, and one URID map serves instantiation and states alike, so that the numbers agree. The
 * rest turns saved states and presets into values that a test can compare.
 */
#include "Lv2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace corvane::test
{
namespace
{
std::string fileUri (std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';

    return "file://" + path;
}

/** The framework's base64 form of a block, "SIZE." and six bits a character, lowest bit first. */
std::string decodeStateText (const std::string& text)
{
    // A character's position is its value: '.' is 0, 'A' 1, 'B' 2. Only the first dot separates
    // the size; later ones are digits. "1.BA" gives one byte: B sets bit 1 and A bit 6, which
    // makes 66.
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');

    if (dot == std::string::npos)
        return {};

    // The block starts as zeros, so the loop below only has to set bits.
    std::string bytes ((size_t) std::atoi (text.substr (0, dot).c_str()), '\0');
    size_t bit = 0;

    for (const auto c : text.substr (dot + 1))
    {
        const auto value = alphabet.find (c);

        // A character outside the alphabet adds no bits, and bits beyond the stated size, which
        // pad the last character, are dropped.
        for (size_t b = 0; b < 6 && value != std::string::npos; ++b, ++bit)
            if (((value >> b) & 1) != 0 && bit / 8 < bytes.size())
                bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
    }

    return bytes;
}
} // namespace

// The C callbacks find this object through the handle, so it must stay at its address for as long
// as a plug-in holds the features.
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

// A URI's number is its position plus one, since LV2 keeps 0 for "no URID": the first URI mapped
// gets 1, the next 2. Entries are not removed or reordered, so a number stays valid.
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

// Each early return leaves the later members empty and plugin() or instance() null, which tests
// check before they go on.
Lv2TestHost::Lv2TestHost (const std::string& bundlePath, HostFeatures hostFeatures, PortConnection connection, std::string uri)
    : pluginUri (std::move (uri)), featureShape (hostFeatures), lilvWorld (lilv_world_new())
{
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

    auto* uriNode = lilv_new_uri (lilvWorld, pluginUri.c_str());
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);
    lilv_node_free (uriNode);

    if (lilvPlugin == nullptr)
        return;

    lilvInstance = lilv_plugin_instantiate (lilvPlugin, sampleRate, features());

    if (lilvInstance == nullptr)
        return;

    const auto numPorts = lilv_plugin_get_num_ports (lilvPlugin);
    // Every port gets an entry in each vector, whatever its type, so a port index works in all of
    // them. The sizes must not change once the ports are connected, as the plug-in then holds
    // pointers into the vectors.
    audioBuffers.assign (numPorts, std::vector<float> ((size_t) blockSize, 0.0f));
    controlValues.assign (numPorts, 0.0f);
    isInputControl.assign (numPorts, false);
    isControl.assign (numPorts, false);

    auto* audioClass   = lilv_new_uri (lilvWorld, LV2_CORE__AudioPort);
    auto* controlClass = lilv_new_uri (lilvWorld, LV2_CORE__ControlPort);
    auto* inputClass   = lilv_new_uri (lilvWorld, LV2_CORE__InputPort);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (lilvPlugin, index);
        const auto isInput = lilv_port_is_a (lilvPlugin, port, inputClass);
        portIndices[lilv_node_as_string (lilv_port_get_symbol (lilvPlugin, port))] = (int) index;

        // Ports are visited in index order, so channel n is the n-th audio port of its direction.
        if (lilv_port_is_a (lilvPlugin, port, audioClass))
        {
            (isInput ? audioInputs : audioOutputs).push_back ((int) index);
        }
        else if (lilv_port_is_a (lilvPlugin, port, controlClass))
        {
            // Control ports start at the default the bundle declares, or at 0 without one; freeing
            // a null node is allowed.
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (lilvPlugin, port, &defaultValue, nullptr, nullptr);
            controlValues[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            isInputControl[index] = isInput;
            isControl[index] = true;
        }
    }

    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (inputClass);

    if (connection == PortConnection::atOnce)
        connectPorts();
}

// Needs an instance. A port that is no control port gets an audio buffer, so that none is left
// unconnected when the instance is activated.
void Lv2TestHost::connectPorts()
{
    for (uint32_t index = 0; index < (uint32_t) audioBuffers.size(); ++index)
        lilv_instance_connect_port (lilvInstance, index, isControl[index] ? static_cast<void*> (&controlValues[index])
                                                                          : static_cast<void*> (audioBuffers[index].data()));

    lilv_instance_activate (lilvInstance);
}

// The instance goes before the world, which owns the plug-in's description.
Lv2TestHost::~Lv2TestHost()
{
    if (lilvInstance != nullptr)
    {
        lilv_instance_deactivate (lilvInstance);
        lilv_instance_free (lilvInstance);
    }

    lilv_world_free (lilvWorld);
}

// Refills the members at each call, because the LV2 structures only point to one another: the list
// to the features, and these to the options and the map. The returned pointer therefore holds
// until the next call and no longer than this host.
const LV2_Feature* const* Lv2TestHost::features()
{
    const auto maxBlockLengthKey = uridMap.map (LV2_BUF_SIZE__maxBlockLength);
    const auto intType = uridMap.map (LV2_ATOM__Int);
    // Both forms claim the type atom:Int, but the wide one is 8 bytes and says 128 where the other
    // says 512. The entry with key 0 ends the array.
    options = { featureShape == HostFeatures::audacity
                    ? LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, maxBlockLengthKey, sizeof (int64_t), intType, &wideMaxBlockLength }
                    : LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, maxBlockLengthKey, sizeof (int32_t), intType, &maxBlockLength },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    mapFeature = { LV2_URID__map, uridMap.mapFeatureData() };
    unmapFeature = { LV2_URID__unmap, uridMap.unmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };

    switch (featureShape)
    {
        case HostFeatures::realtime:
        case HostFeatures::audacity: featureList = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr }; break;
        case HostFeatures::noOptions: featureList = { &mapFeature, &unmapFeature, nullptr }; break;
        // The list is empty but not null: it holds just the terminator.
        case HostFeatures::none: featureList = { nullptr }; break;
    }

    return featureList.data();
}

int Lv2TestHost::portIndex (const std::string& symbol) const
{
    const auto it = portIndices.find (symbol);
    return it != portIndices.end() ? it->second : -1;
}

// NaN for an unknown symbol makes a comparison with any expected value fail.
float Lv2TestHost::port (const std::string& symbol) const
{
    const auto index = portIndex (symbol);
    return index >= 0 ? controlValues[(size_t) index] : std::nanf ("");
}

// An unknown symbol is ignored. A known one changes the value the port is connected to, which the
// plug-in sees at the next run.
void Lv2TestHost::setPort (const std::string& symbol, float value)
{
    if (const auto index = portIndex (symbol); index >= 0)
        controlValues[(size_t) index] = value;
}

PortValues Lv2TestHost::parameterPorts() const
{
    PortValues values;

    for (const auto* symbol : { "detune", "warmth", "mix", "output" })
        values[symbol] = port (symbol);

    return values;
}

// Channels missing from the input are silenced. A longer channel is cut to the block, while a
// shorter one replaces only its first samples and leaves the rest of the buffer as it was. The
// output is copied, so a later run does not alter it.
std::vector<std::vector<float>> Lv2TestHost::run (const std::vector<std::vector<float>>& input)
{
    for (size_t channel = 0; channel < audioInputs.size(); ++channel)
    {
        auto& buffer = audioBuffers[(size_t) audioInputs[channel]];

        if (channel < input.size())
            std::copy_n (input[channel].begin(), std::min (input[channel].size(), buffer.size()), buffer.begin());
        else
            std::fill (buffer.begin(), buffer.end(), 0.0f);
    }

    lilv_instance_run (lilvInstance, (uint32_t) blockSize);

    std::vector<std::vector<float>> output;

    for (const auto index : audioOutputs)
        output.push_back (audioBuffers[(size_t) index]);

    return output;
}

// The caller owns the result; StatePtr frees it.
LilvState* Lv2TestHost::saveState()
{
    const auto getValue = [] (const char* symbol, void* host, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& self = *static_cast<Lv2TestHost*> (host);
        const auto index = self.portIndex (symbol);

        // Returning null leaves a port out of the state: outputs are the plug-in's to write.
        if (index < 0 || ! self.isInputControl[(size_t) index])
            return nullptr;

        *size = sizeof (float);
        *type = self.uridMap.map (LV2_ATOM__Float);
        return &self.controlValues[(size_t) index];
    };

    // The four null arguments are directories for files, of which this host offers none.
    return lilv_state_new_from_instance (lilvPlugin, lilvInstance, uridMap.mapFeatureData(), nullptr, nullptr, nullptr,
                                         nullptr, getValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features());
}

void Lv2TestHost::restoreState (const LilvState& state, bool writePorts)
{
    const auto setValue = [] (const char* symbol, void* host, const void* value, uint32_t size, uint32_t type)
    {
        auto& self = *static_cast<Lv2TestHost*> (host);
        const auto index = self.portIndex (symbol);

        // Only a float for a known input control is taken, so a value of another type cannot be
        // misread.
        if (index >= 0 && self.isInputControl[(size_t) index] && size == sizeof (float) && type == self.uridMap.map (LV2_ATOM__Float))
            self.controlValues[(size_t) index] = *static_cast<const float*> (value);
    };

    // The plus turns the lambda into a function pointer, without which it would share no type with
    // nullptr. With no callback the port values stay as they were.
    lilv_state_restore (&state, lilvInstance, writePorts ? +setValue : nullptr, this, 0, features());
}

// Goes from the state to Turtle text, from there to the one StateString literal, decodes that to
// XML and picks out the parameters. A state without the literal gives an empty map.
PortValues Lv2TestHost::valuesInState (const LilvState& state)
{
    auto* text = lilv_state_to_string (lilvWorld, uridMap.mapFeatureData(), uridMap.unmapFeatureData(), &state,
                                       "urn:corvane:test-state", nullptr);
    const std::string turtle (text != nullptr ? text : "");
    lilv_free (text);

    std::smatch literal;
    const std::regex stateText (std::string ("<") + pluginUri + ":StateString> \"([^\"]*)\"");

    if (! std::regex_search (turtle, literal, stateText))
        return {};

    const auto xml = decodeStateText (literal[1].str());
    // Matches IDs of lower-case letters whose value attribute follows directly; the value must
    // begin with a number, or std::stof throws.
    const std::regex parameter ("id=\"([a-z]+)\" value=\"([^\"]*)\"");
    PortValues values;

    for (auto it = std::sregex_iterator (xml.begin(), xml.end(), parameter); it != std::sregex_iterator(); ++it)
        values[(*it)[1].str()] = std::stof ((*it)[2].str());

    return values;
}

std::vector<std::pair<std::string, std::string>> Lv2TestHost::presets()
{
    std::vector<std::pair<std::string, std::string>> found;
    auto* presetClass = lilv_new_uri (lilvWorld, LV2_PRESETS__Preset);
    auto* labelUri = lilv_new_uri (lilvWorld, LILV_NS_RDFS "label");
    auto* related = lilv_plugin_get_related (lilvPlugin, presetClass);

    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        // A preset's label may stand in a file of its own that the bundle only refers to, so that
        // is loaded before the label is looked up. A preset without a label is still listed, with
        // an empty one.
        lilv_world_load_resource (lilvWorld, preset);
        auto* label = lilv_world_get (lilvWorld, preset, labelUri, nullptr);
        found.emplace_back (label != nullptr ? lilv_node_as_string (label) : "", lilv_node_as_uri (preset));
        lilv_node_free (label);
    }

    lilv_nodes_free (related);
    lilv_node_free (labelUri);
    lilv_node_free (presetClass);
    return found;
}

// Reads what the world has already loaded, so a preset kept in its own file needs presets() to
// have run first. The caller owns the state.
LilvState* Lv2TestHost::loadPreset (const std::string& uri)
{
    auto* node = lilv_new_uri (lilvWorld, uri.c_str());
    auto* state = lilv_state_new_from_world (lilvWorld, uridMap.mapFeatureData(), node);
    lilv_node_free (node);
    return state;
}
} // namespace corvane::test
