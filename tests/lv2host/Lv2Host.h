#pragma once
// A small LV2 host on Debian's lilv, the library Ardour, Carla and jalv
// build on: it loads one bundle, instantiates the plug-in with the features
// it asks for, runs stereo blocks, sends parameter changes as patch:Set
// messages, reads the latency port and saves and restores the plug-in's
// state through its state interface or as a lilv state in Turtle.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lv2host
{
// URIs to numbers and back for everything the process hosts. A plug-in may
// map from threads of its own, so both directions lock.
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // URID n is uris[n - 1]; the strings never move
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};

// One entry of a parameter's lv2:scalePoint list.
struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

// A lilv world that knows the LV2 vocabularies under /usr/lib/lv2 and one
// plug-in bundle, never the user's ~/.lv2, where an installed copy of the
// plug-in would stand in for the build under test.
class World
{
public:
    World(const std::string& bundleDir, const std::string& pluginUri);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* lilv() const { return world; }
    UridMap& urids() { return uridMap; }
    const std::string& uri() const { return pluginUri; }

    // Null when the bundle does not hold the plug-in.
    const LilvPlugin* plugin() const { return found; }
    // The folder of the bundle the plug-in was found in.
    std::string pluginBundleDir() const;

    std::vector<std::string> requiredFeatures() const;
    // The parameters (patch:writable) as URIs.
    std::vector<std::string> parameterUris() const;
    // A parameter subject's scale points, in no particular order.
    std::vector<ScalePoint> scalePoints(const std::string& parameterUri) const;

private:
    LilvWorld* world = nullptr;
    UridMap uridMap;
    std::string pluginUri;
    const LilvPlugin* found = nullptr;
};

// One property as the plug-in stored it or as the host hands it back.
struct StateProperty
{
    std::vector<uint8_t> value;
    LV2_URID type = 0;
    uint32_t flags = 0;
};

// One instance of the world's plug-in, activated, with stereo audio.
class Instance
{
public:
    Instance(World& world, double sampleRate, uint32_t maxBlockLength);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Empty when the instance is ready to run; otherwise why it is not.
    const std::string& error() const { return problem; }
    uint32_t maxBlockLength() const { return maxBlock; }
    // The features given at instantiation, by URI.
    const std::vector<std::string>& features() const { return featureUris; }

    // Queues a patch:Set of the parameter `id` (as in the plug-in's URI
    // "<plugin>:<id>") to the plain value, sent before the next block.
    void setParameter(const std::string& id, float plainValue);

    // One block of at most maxBlockLength() frames.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames);

    // What the latency port holds after the last run; -1 before any.
    int latency() const;

    // The properties the plug-in stores through state:interface, by URID.
    std::map<LV2_URID, StateProperty> store();
    // Hands the plug-in these properties through state:interface and
    // returns its status. Keys it asks for that are absent are not found.
    LV2_State_Status restore(const std::map<LV2_URID, StateProperty>& properties);

    // The plug-in's one state property: the text under "<plugin>:StateString"
    // (without its terminating zero), and restoring that text as atom:String.
    std::string storeStateString();
    LV2_State_Status restoreStateString(const std::string& text);
    // The same key with any value and type, for states a host should not send.
    LV2_State_Status restoreStateValue(const void* value, size_t size, LV2_URID type);

    // The state as a lilv state in Turtle (what a session file holds), and back.
    std::string saveTurtle();
    bool restoreTurtle(const std::string& turtle);

private:
    World& world;
    uint32_t maxBlock;
    std::string problem;
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    bool active = false;

    // Feature data: these must outlive the instance.
    int32_t minBlockOption = 0;
    int32_t maxBlockOption = 0;
    int32_t sequenceSizeOption = 0;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> featureList;
    std::vector<std::string> featureUris;

    // Ports.
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<float> controlValues; // one per port index; control ports point here
    int latencyPort = -1;
    std::vector<uint64_t> sequenceIn, sequenceOut; // atom buffers, 64-bit aligned as atoms need
    int atomInPort = -1, atomOutPort = -1;
    bool hasRun = false;

    std::vector<std::pair<LV2_URID, float>> pendingSets;

    struct Urids
    {
        LV2_URID atomFloat, atomInt, atomString, atomChunk;
        LV2_URID patchSet, patchProperty, patchValue, stateString;
    } urid {};

    void connectPorts();
    void writeInputSequence();
};
} // namespace lv2host
