#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test
{
/** The URIs of LV2 as the host maps them. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    std::string unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeatureData() { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() { return &unmapData; }

private:
    std::deque<std::string> uris; // a deque keeps each text in place for the plug-in's unmap
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

/** A lilv state that frees itself. */
struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};

using StatePtr = std::unique_ptr<LilvState, StateDeleter>;

/** The values of control ports by symbol. */
using PortValues = std::map<std::string, float>;

/** The features a host gives the plug-in, as hosts shape them. */
enum class HostFeatures
{
    realtime, // URID map and unmap, the maximum block length (a 4-byte atom:Int), bounded blocks
    audacity, // as realtime, but the maximum an 8-byte atom:Int, and shorter than the blocks run
    noOptions, // URID map and unmap only
    none       // no feature at all
};

/** The shape's name, for the tests' names and messages. */
inline const char* nameOf (HostFeatures features)
{
    switch (features)
    {
        case HostFeatures::realtime: return "Realtime";
        case HostFeatures::audacity: return "WideIntegerOption";
        case HostFeatures::noOptions: return "NoOptions";
        case HostFeatures::none: return "NoFeatures";
    }

    return "";
}

inline void PrintTo (HostFeatures features, std::ostream* stream)
{
    *stream << nameOf (features);
}

/** When the host connects the ports: at once, or once the test calls connectPorts() (hosts
    that restore a state before they connect). */
enum class PortConnection
{
    atOnce,
    later
};

/** A small LV2 host on lilv: it loads one bundle (and of the system's LV2 path only the core),
    instantiates its plug-in (Corvane's unless another URI is given) with the features a host
    gives, connects every port, and keeps the control ports' values, which it writes as a host's
    generic controls do. */
class Lv2TestHost
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    explicit Lv2TestHost (const std::string& bundlePath, HostFeatures hostFeatures = HostFeatures::realtime,
                          PortConnection connection = PortConnection::atOnce, std::string uri = CORVANE_LV2_URI);
    ~Lv2TestHost();

    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    /** Null if the bundle did not load or the plug-in did not instantiate. */
    const LilvPlugin* plugin() const { return lilvPlugin; }
    LilvInstance* instance() const { return lilvInstance; }
    LilvWorld* world() const { return lilvWorld; }

    /** Connects every port to the host's buffers and activates the instance. */
    void connectPorts();

    /** A control port's value as the host holds it (for an output port, as the plug-in wrote it). */
    float port (const std::string& symbol) const;
    void setPort (const std::string& symbol, float value);

    /** The index of the port with this symbol, or -1. */
    int portIndex (const std::string& symbol) const;

    /** The input control ports that a parameter sets: detune, warmth, mix, output. */
    PortValues parameterPorts() const;

    /** Runs one block of the given stereo input (silence when empty); returns the output. */
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input = {});

    /** Runs one block on whatever the audio buffers hold, and nothing else: no allocation,
        no copy. */
    void runInPlace() { lilv_instance_run (lilvInstance, (uint32_t) blockSize); }

    /** The buffer of the n-th audio input or output port. */
    std::vector<float>& audioInput (size_t n) { return audioBuffers[(size_t) audioInputs[n]]; }
    const std::vector<float>& audioOutput (size_t n) const { return audioBuffers[(size_t) audioOutputs[n]]; }

    /** Saves the instance's state with the input control ports' values, as a host saves a session. */
    LilvState* saveState();

    /** Restores a state: the plug-in's own part, and, when the host writes ports, the ports'. */
    void restoreState (const LilvState& state, bool writePorts = true);

    /** The parameter values in a saved state's block, by parameter ID, read from its XML text. */
    PortValues valuesInState (const LilvState& state);

    /** The presets that the bundle declares for the plug-in: label and URI. */
    std::vector<std::pair<std::string, std::string>> presets();

    /** A preset's state, as a host loads it. */
    LilvState* loadPreset (const std::string& uri);

    UridMap& urids() { return uridMap; }
    const LV2_Feature* const* features();

private:
    std::string pluginUri;
    UridMap uridMap;
    const HostFeatures featureShape;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    LilvInstance* lilvInstance = nullptr;

    int32_t maxBlockLength = blockSize;
    int64_t wideMaxBlockLength = blockSize / 4;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedBlockFeature {};
    std::vector<const LV2_Feature*> featureList;

    std::map<std::string, int> portIndices;
    std::vector<int> audioInputs, audioOutputs;
    std::vector<std::vector<float>> audioBuffers;
    std::vector<float> controlValues;
    std::vector<bool> isInputControl, isControl;
};
} // namespace corvane::test
