#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <map>
#include <memory>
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

/** A value that the plug-in reported on its notify port with a patch:Set. */
struct ReportedValue
{
    std::string property;
    double value;
    bool isInteger;
};

/** A small LV2 host on lilv: it loads one bundle (and of the system's LV2 path only the core),
    instantiates its plug-in with the features a real-time host gives, connects every port, and
    talks to it through patch messages on the control port, as generic host controls do. */
class Lv2TestHost
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    explicit Lv2TestHost (const std::string& bundlePath);
    ~Lv2TestHost();

    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    /** Null if the bundle did not load or the plug-in did not instantiate. */
    const LilvPlugin* plugin() const { return lilvPlugin; }
    LilvInstance* instance() const { return lilvInstance; }
    LilvWorld* world() const { return lilvWorld; }

    /** The URI of a parameter of the plug-in by its ID. */
    static std::string parameterUri (const std::string& id);

    /** A patch:Get, of one property or (empty) of all, for the next block. */
    void queueGet (const std::string& propertyUri = {}, const std::string& subjectUri = {});

    /** A patch:Set of a float value for the next block. */
    void queueSet (const std::string& propertyUri, float value);

    /** Runs one block with the queued messages and returns what the plug-in reported, by
        property URI (a later report of a property replaces an earlier one). */
    std::map<std::string, ReportedValue> run();

    /** Saves the instance's state through the LV2 state interface; restores a saved one. */
    LilvState* saveState();
    void restoreState (const LilvState& state);

    /** The labels of the presets that the bundle declares for the plug-in. */
    std::vector<std::string> presetLabels();

    /** The object of a statement in the loaded description (a URI or a literal's text), or empty. */
    std::string objectOf (const std::string& subjectUri, const std::string& predicateUri);

    /** A parameter's scale points, as value and label, in the order of their values. */
    std::vector<std::pair<float, std::string>> scalePointsOf (const std::string& propertyUri);

private:
    const LV2_Feature* const* features();
    void beginInputSequence();

    UridMap urids;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    LilvInstance* lilvInstance = nullptr;

    int32_t maxBlockLength = blockSize;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedBlockFeature {};
    std::vector<const LV2_Feature*> featureList;

    std::vector<std::vector<float>> audioBuffers;
    std::vector<float> controlValues;
    std::vector<uint64_t> inputBuffer, outputBuffer;
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
};
} // namespace corvane::test
