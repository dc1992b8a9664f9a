/*
 * Loads one LV2 plug-in bundle through lilv and drives a stereo instance of it block by block. A
 * World owns the lilv data and the URID map; an Instance borrows both, so the World has to outlive
 * it. Construction builds the feature list, checks it against what the plug-in requires,
 * instantiates, connects ports and activates, and stops at the first obstacle with a text in
 * problem. After that, parameter changes queue up until the next run, which writes them into the
 * input atom sequence before the plug-in processes. State takes a separate path, either as a
 * property map through the plug-in's state interface or as Turtle through lilv.
 */
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lv2host
{
namespace
{
// Room for a patch:Set of every parameter in one block, with plenty to spare.
constexpr size_t sequenceBytes = 64 * 1024;

// A lilv node that frees itself.
struct Node
{
    // Owned: copying is deleted because a second owner would free the same node twice.
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Lends the pointer to lilv calls without giving it up; it dies with the Node, so nothing may
    // keep it longer.
    operator const LilvNode*() const { return node; }
};

// Copies the texts out, so the result stays valid after the caller frees the collection. The
// collection itself remains the caller's to free.
std::vector<std::string> uriList(const LilvNodes* nodes)
{
    std::vector<std::string> uris;
    for (LilvIter* i = lilv_nodes_begin(nodes); !lilv_nodes_is_end(nodes, i); i = lilv_nodes_next(nodes, i))
        uris.emplace_back(lilv_node_as_uri(lilv_nodes_get(nodes, i)));
    return uris;
}

std::string fileUri(LilvWorld* world, const std::string& dir)
{
    LilvNode* node = lilv_new_file_uri(world, nullptr, dir.c_str());
    std::string text = lilv_node_as_uri(node);
    lilv_node_free(node);
    if (text.empty() || text.back() != '/')
        text += '/'; // lilv wants a bundle's URI with its trailing slash
    return text;
}
} // namespace

// --- UridMap

UridMap::UridMap()
{
    // The C callbacks get no object, only this handle, so it carries the map's own address. A
    // copied UridMap would still call back into the first one, which is why copying is deleted.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*>(handle)->unmap(urid); };
}

LV2_URID UridMap::map(const char* uri)
{
    if (uri == nullptr)
        return 0;
    const std::lock_guard<std::mutex> hold(lock);
    // The candidate number is the count so far plus one, and emplace drops it when the URI is
    // already known. With two URIs stored a new one gets 3, while asking for the first again still
    // returns 1. Zero is left to mean no URID.
    const auto [at, added] = ids.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    // Both containers must grow together, or the numbers handed out would no longer match the
    // positions unmap looks up.
    if (added)
        uris.push_back(std::make_unique<std::string>(uri));
    return at->second;
}

// Zero and numbers not handed out yet give null. The returned pointer may be used after the lock
// is released, since entries are neither removed nor changed.
const char* UridMap::unmap(LV2_URID urid)
{
    const std::lock_guard<std::mutex> hold(lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

// --- World

World::World(const std::string& bundleDir, const std::string& uri) : world(lilv_world_new()), pluginUri(uri)
{
    // Bundles are loaded one by one: lilv_world_load_all would also read
    // LV2_PATH and ~/.lv2. From /usr/lib/lv2 only the vocabularies (a
    // versioned manifest that names no plug-in), so an installed copy of the
    // plug-in there cannot answer for the build either.
    std::vector<std::string> vocabularies;
    // With an error code the iterator does not throw when the folder is missing; the loop then
    // simply has nothing to visit.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/lv2", ignored))
    {
        // An entry without a readable manifest leaves the text empty, fails the first search below
        // and is skipped.
        std::ifstream manifest(entry.path() / "manifest.ttl");
        const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
        if (text.find("lv2:minorVersion") != std::string::npos && text.find("lv2:Plugin") == std::string::npos)
            vocabularies.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting gives the same load order on each run over the
    // same folders.
    std::sort(vocabularies.begin(), vocabularies.end());
    for (const auto& dir : vocabularies)
    {
        Node bundle(lilv_new_uri(world, fileUri(world, dir).c_str()));
        lilv_world_load_bundle(world, bundle);
    }
    // Both calls work from what the loaded bundles declare, so they have to follow the loop above.
    lilv_world_load_specifications(world);
    lilv_world_load_plugin_classes(world);

    Node bundle(lilv_new_uri(world, fileUri(world, bundleDir).c_str()));
    lilv_world_load_bundle(world, bundle);

    Node pluginNode(lilv_new_uri(world, pluginUri.c_str()));
    // Borrowed from the world's own plug-in collection: it is not freed here and stays valid until
    // the destructor frees the world.
    found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginNode);
    if (found != nullptr)
        lilv_world_load_resource(world, pluginNode); // dsp.ttl, where the parameters are described
}

World::~World() { lilv_world_free(world); }

std::string World::pluginBundleDir() const
{
    if (found == nullptr)
        return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(found)), nullptr);
    std::string dir = path != nullptr ? path : "";
    lilv_free(path);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// An empty list can mean either that the plug-in requires nothing or that it was not found;
// plugin() tells the two apart.
std::vector<std::string> World::requiredFeatures() const
{
    if (found == nullptr)
        return {};
    LilvNodes* nodes = lilv_plugin_get_required_features(found);
    auto uris = uriList(nodes);
    lilv_nodes_free(nodes);
    return uris;
}

// Asks the loaded data for each object of "plug-in patch:writable ?", the null standing for the
// unknown. Parameters described in a resource file are only there because the constructor loaded
// it.
std::vector<std::string> World::parameterUris() const
{
    Node subject(lilv_new_uri(world, pluginUri.c_str()));
    Node writable(lilv_new_uri(world, LV2_PATCH__writable));
    LilvNodes* nodes = lilv_world_find_nodes(world, subject, writable, nullptr);
    auto uris = uriList(nodes);
    lilv_nodes_free(nodes);
    return uris;
}

std::vector<ScalePoint> World::scalePoints(const std::string& parameterUri) const
{
    Node subject(lilv_new_uri(world, parameterUri.c_str()));
    Node scalePoint(lilv_new_uri(world, LV2_CORE__scalePoint));
    Node label(lilv_new_uri(world, LILV_NS_RDFS "label"));
    Node value(lilv_new_uri(world, LILV_NS_RDF "value"));

    std::vector<ScalePoint> points;
    LilvNodes* nodes = lilv_world_find_nodes(world, subject, scalePoint, nullptr);
    for (LilvIter* i = lilv_nodes_begin(nodes); !lilv_nodes_is_end(nodes, i); i = lilv_nodes_next(nodes, i))
    {
        const LilvNode* point = lilv_nodes_get(nodes, i);
        // lilv_world_get hands over a new node, or null when the point lacks the property, so both
        // results are freed at the end of each pass.
        LilvNode* pointLabel = lilv_world_get(world, point, label, nullptr);
        LilvNode* pointValue = lilv_world_get(world, point, value, nullptr);
        ScalePoint p;
        p.label = pointLabel != nullptr ? lilv_node_as_string(pointLabel) : "";
        // Turtle writes 1 as an integer and 0.5 as a decimal: either is a number.
        const bool numeric = pointValue != nullptr && (lilv_node_is_int(pointValue) || lilv_node_is_float(pointValue));
        // NaN marks a point without a usable number. It compares unequal to everything, so a
        // missing value cannot pass for a real 0.
        p.value = numeric ? lilv_node_as_float(pointValue) : std::nanf("");
        points.push_back(p);
        lilv_node_free(pointLabel);
        lilv_node_free(pointValue);
    }
    lilv_nodes_free(nodes);
    return points;
}

// --- Instance

Instance::Instance(World& w, double sampleRate, uint32_t maxBlockLength) : world(w), maxBlock(maxBlockLength)
{
    // The URIDs are looked up once here, so that building messages and reading state later work
    // with plain numbers. The state key is the plug-in's URI with ":StateString" appended.
    auto& u = world.urids();
    urid.atomFloat = u.map(LV2_ATOM__Float);
    urid.atomInt = u.map(LV2_ATOM__Int);
    urid.atomString = u.map(LV2_ATOM__String);
    urid.atomChunk = u.map(LV2_ATOM__Chunk);
    urid.patchSet = u.map(LV2_PATCH__Set);
    urid.patchProperty = u.map(LV2_PATCH__property);
    urid.patchValue = u.map(LV2_PATCH__value);
    urid.stateString = u.map((world.uri() + ":StateString").c_str());

    // With instance still null, the run, store, restore and Turtle methods return without touching
    // the plug-in, so an Instance that failed here can still be asked for its error and destroyed.
    if (world.plugin() == nullptr)
    {
        problem = "the bundle does not hold " + world.uri();
        return;
    }

    // Members rather than locals, because the option table holds their addresses and not their
    // values. A minimum of 0 promises nothing about short blocks, and run accepts lengths below
    // the maximum.
    minBlockOption = 0;
    maxBlockOption = static_cast<int32_t>(maxBlockLength);
    sequenceSizeOption = static_cast<int32_t>(sequenceBytes);
    sampleRateOption = static_cast<float>(sampleRate);
    const auto option = [&](const char* key, uint32_t size, LV2_URID type, const void* value)
    { return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, u.map(key), size, type, value }; };
    // The table is passed without a length; the last entry, with key 0, ends it.
    options = {
        option(LV2_BUF_SIZE__minBlockLength, sizeof(int32_t), urid.atomInt, &minBlockOption),
        option(LV2_BUF_SIZE__maxBlockLength, sizeof(int32_t), urid.atomInt, &maxBlockOption),
        option(LV2_BUF_SIZE__sequenceSize, sizeof(int32_t), urid.atomInt, &sequenceSizeOption),
        option(LV2_PARAMETERS__sampleRate, sizeof(float), urid.atomFloat, &sampleRateOption),
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    featureStore = {
        { LV2_URID__map, u.mapFeature() },
        { LV2_URID__unmap, u.unmapFeature() },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    for (const auto& f : featureStore)
        featureUris.emplace_back(f.URI);
    // The pointers are taken only once featureStore is complete. Adding to it afterwards could
    // move its elements and leave this list dangling.
    for (const auto& f : featureStore)
        featureList.push_back(&f);
    // LV2 feature arrays end with a null pointer. The same list is handed to the state calls
    // later.
    featureList.push_back(nullptr);

    // Checked before instantiating so that the error can name the feature; a refusal by the
    // plug-in itself would only show as a null instance.
    for (const auto& required : world.requiredFeatures())
        if (std::find(featureUris.begin(), featureUris.end(), required) == featureUris.end())
        {
            problem = "the plug-in requires a feature this host lacks: " + required;
            return;
        }

    instance = lilv_plugin_instantiate(world.plugin(), sampleRate, featureList.data());
    if (instance == nullptr)
    {
        problem = "lilv_plugin_instantiate failed";
        return;
    }
    // Null when the plug-in offers no state interface; store then returns an empty map and restore
    // an error status.
    stateInterface =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));

    connectPorts();
    // A port problem leaves the instance allocated but not activated, and the destructor relies on
    // the active flag to tell the difference.
    if (!problem.empty())
        return;
    lilv_instance_activate(instance);
    active = true;
}

// Deactivation must only answer an earlier activation, whereas freeing is due whenever
// instantiation succeeded.
Instance::~Instance()
{
    if (instance == nullptr)
        return;
    if (active)
        lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Sorts the ports by kind and connects control and atom ports for good. Audio ports are only
// noted, since their buffers come with each run; their index order decides that the first is left
// and the second right.
void Instance::connectPorts()
{
    const LilvPlugin* plugin = world.plugin();
    LilvWorld* lw = world.lilv();
    Node audioPort(lilv_new_uri(lw, LV2_CORE__AudioPort));
    Node controlPort(lilv_new_uri(lw, LV2_CORE__ControlPort));
    Node atomPort(lilv_new_uri(lw, LV2_ATOM__AtomPort));
    Node inputPort(lilv_new_uri(lw, LV2_CORE__InputPort));
    Node designation(lilv_new_uri(lw, LV2_CORE__designation));
    Node latencyDesignation(lilv_new_uri(lw, LV2_CORE__latency));
    Node reportsLatency(lilv_new_uri(lw, LV2_CORE__reportsLatency));
    Node enabledDesignation(lilv_new_uri(lw, LV2_CORE__enabled));

    const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
    // Only the defaults are wanted, so minimum and maximum are null. A port that declares no
    // default comes back as NaN.
    std::vector<float> defaults(numPorts);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    // Sized before the loop because the plug-in keeps the addresses of single elements; resizing
    // later would leave it with stale pointers.
    controlValues.assign(numPorts, 0.0f);
    // 64 * 1024 bytes in 8-byte elements make 8192 entries.
    sequenceIn.assign(sequenceBytes / sizeof(uint64_t), 0);
    sequenceOut.assign(sequenceBytes / sizeof(uint64_t), 0);

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputPort);
        // Null for a port without a designation, which leaves both flags below false.
        LilvNode* designated = lilv_port_get(plugin, port, designation);
        const bool isLatency = designated != nullptr && lilv_node_equals(designated, latencyDesignation);
        const bool isEnabled = designated != nullptr && lilv_node_equals(designated, enabledDesignation);
        lilv_node_free(designated);

        if (lilv_port_is_a(plugin, port, audioPort))
        {
            (input ? audioIn : audioOut).push_back(i);
        }
        else if (lilv_port_is_a(plugin, port, controlPort))
        {
            // Inputs start at their defaults; the host's switch that enables
            // the plug-in is on.
            controlValues[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            if (input && isEnabled)
                controlValues[i] = 1.0f;
            // Either way of marking the port is accepted, the designation or the reportsLatency
            // property, but only on an output.
            if (!input && (isLatency || lilv_port_has_property(plugin, port, reportsLatency)))
                latencyPort = static_cast<int>(i);
            lilv_instance_connect_port(instance, i, &controlValues[i]);
        }
        else if (lilv_port_is_a(plugin, port, atomPort))
        {
            if (input && atomInPort < 0)
                atomInPort = static_cast<int>(i);
            else if (!input && atomOutPort < 0)
                atomOutPort = static_cast<int>(i);
            else
            {
                problem = "more than one atom port each way";
                return;
            }
            // Connected once for the instance's life; run refreshes the buffers' contents instead
            // of reconnecting them.
            lilv_instance_connect_port(instance, i, input ? sequenceIn.data() : sequenceOut.data());
        }
        else
        {
            problem = "port " + std::to_string(i) + " is of a kind this host does not connect";
            return;
        }
    }
    // A missing latency port or atom output is no error: latency() then returns -1 and run skips
    // the output header.
    if (audioIn.size() != 2 || audioOut.size() != 2)
        problem = "expected stereo audio in and out";
    else if (atomInPort < 0)
        problem = "no atom input for patch:Set messages";
}

// Setting the same id twice queues two messages, sent in call order. The id is not checked: an
// unknown one gets a URID like any other and goes out to the plug-in.
void Instance::setParameter(const std::string& id, float plainValue)
{
    pendingSets.emplace_back(world.urids().map((world.uri() + ":" + id).c_str()), plainValue);
}

// The queued patch:Set messages, at the block's first frame, as the whole
// input sequence of the next block.
void Instance::writeInputSequence()
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, world.urids().mapFeature());
    // Writing starts at the front of the buffer again, over the previous block's messages.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequenceIn.data()), sequenceBytes);
    LV2_Atom_Forge_Frame sequence;
    // The head is written even with nothing queued. Without that, the plug-in would find the last
    // block's messages again and apply them twice.
    bool written = lv2_atom_forge_sequence_head(&forge, &sequence, 0) != 0;
    for (const auto& [property, value] : pendingSets)
    {
        LV2_Atom_Forge_Frame object;
        // A forge call returns 0 when the buffer is full; the chain then stops, and written stays
        // false for the remaining messages.
        written = written && lv2_atom_forge_frame_time(&forge, 0) != 0
            && lv2_atom_forge_object(&forge, &object, 0, urid.patchSet) != 0
            && lv2_atom_forge_key(&forge, urid.patchProperty) != 0 && lv2_atom_forge_urid(&forge, property) != 0
            && lv2_atom_forge_key(&forge, urid.patchValue) != 0 && lv2_atom_forge_float(&forge, value) != 0;
        // Closes this object before the next event begins, since whatever is forged while the
        // frame is open counts towards its size.
        if (written)
            lv2_atom_forge_pop(&forge, &object);
    }
    if (written)
        lv2_atom_forge_pop(&forge, &sequence);
    else
        problem = "the patch:Set messages overflow the input sequence";
    // Emptied whether or not the writing succeeded, so no change is sent twice.
    pendingSets.clear();
}

// Once problem is set, each further call returns at once and leaves the output buffers as they
// were, so callers have to look at error() before using them.
void Instance::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames)
{
    if (instance == nullptr || !problem.empty())
        return;
    if (frames > maxBlock)
    {
        problem = "a block longer than the maximum the plug-in was given";
        return;
    }
    // The plug-in reads its inputs through non-const pointers, as LV2 ports are.
    lilv_instance_connect_port(instance, audioIn[0], const_cast<float*>(inLeft));
    // Reconnected on each call because the caller may pass different buffers every time.
    lilv_instance_connect_port(instance, audioIn[1], const_cast<float*>(inRight));
    lilv_instance_connect_port(instance, audioOut[0], outLeft);
    lilv_instance_connect_port(instance, audioOut[1], outRight);

    writeInputSequence();
    if (atomOutPort >= 0)
    {
        // An output sequence arrives as a chunk whose size is the room the plug-in may write in.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(sequenceOut.data());
        // Set again before each block, because the plug-in overwrites this header with the
        // sequence it produces. The size excludes the 8-byte atom header: 65536 - 8 = 65528.
        out->atom.type = urid.atomChunk;
        out->atom.size = static_cast<uint32_t>(sequenceBytes - sizeof(LV2_Atom));
    }
    lilv_instance_run(instance, frames);
    hasRun = true;
}

// Returns -1 also when the plug-in has no latency port. The port holds a float, so it is rounded
// rather than cut: 63.9 gives 64.
int Instance::latency() const
{
    if (!hasRun || latencyPort < 0)
        return -1;
    return static_cast<int>(std::lround(controlValues[static_cast<size_t>(latencyPort)]));
}

std::map<LV2_URID, StateProperty> Instance::store()
{
    std::map<LV2_URID, StateProperty> properties;
    if (instance == nullptr || stateInterface == nullptr || stateInterface->save == nullptr)
        return properties;
    // Captures nothing, so that it converts to the C function pointer; the map to fill travels as
    // the handle.
    const LV2_State_Store_Function storeOne = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                                 uint32_t type, uint32_t flags) -> LV2_State_Status
    {
        auto& into = *static_cast<std::map<LV2_URID, StateProperty>*>(handle);
        const auto* bytes = static_cast<const uint8_t*>(value);
        // The bytes are copied because the plug-in's memory need not outlast this call. Storing a
        // key a second time replaces the first value.
        into[key] = StateProperty { std::vector<uint8_t>(bytes, bytes + size), type, flags };
        return LV2_STATE_SUCCESS;
    };
    stateInterface->save(lilv_instance_get_handle(instance), storeOne, &properties,
                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    return properties;
}

LV2_State_Status Instance::restore(const std::map<LV2_URID, StateProperty>& properties)
{
    if (instance == nullptr || stateInterface == nullptr || stateInterface->restore == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    const LV2_State_Retrieve_Function retrieveOne = [](LV2_State_Handle handle, uint32_t key, size_t* size,
                                                       uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto& from = *static_cast<const std::map<LV2_URID, StateProperty>*>(handle);
        const auto at = from.find(key);
        // Null tells the plug-in that the key is absent; size, type and flags are left unwritten
        // in that case.
        if (at == from.end())
            return nullptr;
        *size = at->second.value.size();
        *type = at->second.type;
        *flags = at->second.flags;
        // A zero-length value still needs an address the plug-in may look at.
        static const uint8_t nothing = 0;
        return at->second.value.empty() ? &nothing : at->second.value.data();
    };
    // The cast only gets the map through the untyped handle. The callback turns it back into a
    // const map and lends pointers into it, so it must stay unchanged until this call returns.
    return stateInterface->restore(lilv_instance_get_handle(instance), retrieveOne,
                                   const_cast<std::map<LV2_URID, StateProperty>*>(&properties),
                                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
}

// Empty when the key is absent or its type is not atom:String, which looks the same as a stored
// empty text.
std::string Instance::storeStateString()
{
    const auto properties = store();
    const auto at = properties.find(urid.stateString);
    if (at == properties.end() || at->second.type != urid.atomString)
        return {};
    // Reading stops at the first zero: the three bytes 'a', 'b', 0 give "ab". Without a zero the
    // whole value is taken.
    const auto& bytes = at->second.value;
    // An atom:String's size counts its terminating zero.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t { 0 });
    return std::string(bytes.begin(), end);
}

// The extra byte is the terminating zero that c_str() guarantees, so "ab" is sent as 3 bytes.
LV2_State_Status Instance::restoreStateString(const std::string& text)
{
    return restoreStateValue(text.c_str(), text.size() + 1, urid.atomString);
}

// Wraps the value as the only property and passes its type on unchecked, so a wrong type or a
// cut-off value does reach the plug-in's restore.
LV2_State_Status Instance::restoreStateValue(const void* value, size_t size, LV2_URID type)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    const std::map<LV2_URID, StateProperty> properties {
        { urid.stateString,
          StateProperty { std::vector<uint8_t>(bytes, bytes + size), type, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE } }
    };
    return restore(properties);
}

// Empty when there is no instance or when lilv returns no state or no text. The text lilv
// allocates is copied before it is freed.
std::string Instance::saveTurtle()
{
    if (instance == nullptr)
        return {};
    auto& u = world.urids();
    // No port values: the plug-in's settings are parameters, all in its state.
    LilvState* state =
        lilv_state_new_from_instance(world.plugin(), instance, u.mapFeature(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    if (state == nullptr)
        return {};
    char* text =
        lilv_state_to_string(world.lilv(), u.mapFeature(), u.unmapFeature(), state, "urn:zuk-lv2host:state", nullptr);
    std::string turtle = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return turtle;
}

// True means the text parsed and the state was handed over. lilv_state_restore returns nothing, so
// how the plug-in took it has to be checked by other means.
bool Instance::restoreTurtle(const std::string& turtle)
{
    if (instance == nullptr)
        return false;
    LilvState* state = lilv_state_new_from_string(world.lilv(), world.urids().mapFeature(), turtle.c_str());
    if (state == nullptr)
        return false;
    // No callback for port values, matching saveTurtle, which saves none.
    lilv_state_restore(state, instance, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    lilv_state_free(state);
    return true;
}
} // namespace lv2host
