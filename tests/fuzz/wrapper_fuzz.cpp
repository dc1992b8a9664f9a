// Fuzz target for the format wrappers around the processor: any component
// state a VST3 host hands to IComponent::setState, and any state an LV2 host
// hands to the state interface's restore, as the built and instrumented
// modules receive them. They are loaded as hosts load them, with nothing of
// JUCE on this side (the VST3 side is the raw host of tests/vst3raw).
//
// Input: the first byte picks the format (even: VST3, odd: LV2), the second
// how the state arrives, the rest is the state.
//   VST3: bit 0 set, the stream does not tell its size; bits 1-6, when not
//         all zero, the most bytes one read returns.
//   LV2:  bit 0 set, the host also answers the program key, with the first
//         four state bytes as an atom:Int; the state itself is the value of
//         the StateString key, an atom:String of the remaining bytes.
// Whatever the input, the call returns; the instance then saves a state that
// restores to the same state, and a short block processed afterwards is
// finite (a poisoned parameter or filter turns it into NaN at once).

#include "RawVst3Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{
constexpr int blockLength = 64;

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "wrapper_fuzz: %s\n", what);
    std::abort();
}

// A kick-like burst: loud enough to drive the dynamics and the analysis.
vst3raw::StereoBlock kick()
{
    vst3raw::StereoBlock block(blockLength);
    for (int i = 0; i < blockLength; ++i)
        block.left[static_cast<size_t>(i)] = block.right[static_cast<size_t>(i)] =
            0.8f * std::exp(-i / 60.0f) * std::sin(0.02f * static_cast<float>(i));
    return block;
}

bool finite(const float* samples, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(samples[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// VST3

struct Vst3Side
{
    vst3raw::Module module { ZUK_VST3_SO };
    vst3raw::Instance instance { module, { 48000.0, blockLength, false } };
};

void fuzzVst3(Vst3Side& vst3, uint8_t how, const uint8_t* data, size_t size)
{
    const vst3raw::StreamShape shape { (how & 1) == 0, static_cast<int32_t>((how >> 1) & 0x3f) };
    vst3.instance.setState(vst3raw::Bytes(data, data + size), shape);

    const auto saved = vst3.instance.getState();
    vst3.instance.setState(saved);
    if (vst3.instance.getState() != saved)
        fault("VST3: a saved state does not restore to itself");

    const auto out = vst3.instance.process(kick());
    if (!finite(out.left.data(), out.size()) || !finite(out.right.data(), out.size()))
        fault("VST3: non-finite output after the state");
}

// ---------------------------------------------------------------------------
// LV2

class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    LV2_URID_Map feature { this,
                           [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); } };

private:
    std::vector<std::string> uris;
};

// What the host's retrieve callback answers: the state string, and on
// request a program number.
struct Retrieval
{
    LV2_URID stateKey, programKey, stringType, intType;
    const uint8_t* state;
    size_t stateSize;
    bool answerProgram;
    int32_t program;
};

// What the plug-in's store call left.
struct Stored
{
    LV2_URID stateKey = 0;
    int calls = 0;
    std::string value;
    uint32_t type = 0;
};

struct Lv2Side
{
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2_State_Interface* state = nullptr;
    LV2_Handle handle = nullptr;
    UridMap urids;
    int32_t maxBlock = blockLength;
    std::array<LV2_Options_Option, 2> options {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    std::array<const LV2_Feature*, 4> features {};

    std::array<std::vector<float>, 4> audio;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    alignas(8) std::array<uint8_t, 8192> eventsIn {}, eventsOut {};

    Lv2Side()
    {
        library = dlopen(ZUK_LV2_SO, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            fault(dlerror());
        auto* getDescriptor = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)>(dlsym(library, "lv2_descriptor"));
        if (getDescriptor == nullptr || (descriptor = getDescriptor(0)) == nullptr)
            fault("LV2: no descriptor");

        options[0] = { LV2_OPTIONS_INSTANCE,     0,        urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                       urids.map(LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &urids.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        std::string bundle = ZUK_LV2_SO;
        bundle.erase(bundle.rfind('/') + 1);
        handle = descriptor->instantiate(descriptor, 48000.0, bundle.c_str(), features.data());
        if (handle == nullptr)
            fault("LV2: instantiate failed");
        state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
        if (state == nullptr)
            fault("LV2: no state interface");

        // Ports as the plug-in's description numbers them: audio in, audio
        // out, events in and out, latency, free-wheeling, enabled.
        for (uint32_t port = 0; port < 4; ++port)
        {
            audio[port].assign(blockLength, 0.0f);
            descriptor->connect_port(handle, port, audio[port].data());
        }
        descriptor->connect_port(handle, 4, eventsIn.data());
        descriptor->connect_port(handle, 5, eventsOut.data());
        descriptor->connect_port(handle, 6, &latency);
        descriptor->connect_port(handle, 7, &freeWheeling);
        descriptor->connect_port(handle, 8, &enabled);
        if (descriptor->activate != nullptr)
            descriptor->activate(handle);
    }

    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        const auto& r = *static_cast<const Retrieval*>(h);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        if (key == r.programKey && r.answerProgram)
        {
            *size = sizeof(int32_t);
            *type = r.intType;
            return &r.program;
        }
        if (key == r.stateKey)
        {
            *size = r.stateSize;
            *type = r.stringType;
            return r.state;
        }
        return nullptr;
    }

    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                  uint32_t)
    {
        auto& s = *static_cast<Stored*>(h);
        if (key == s.stateKey)
        {
            ++s.calls;
            s.value.assign(static_cast<const char*>(value), size);
            s.type = type;
        }
        return LV2_STATE_SUCCESS;
    }

    void restore(const uint8_t* data, size_t size, bool answerProgram, int32_t program)
    {
        Retrieval r { urids.map(stateKey().c_str()),
                      urids.map(programKey().c_str()),
                      urids.map(LV2_ATOM__String),
                      urids.map(LV2_ATOM__Int),
                      data,
                      size,
                      answerProgram,
                      program };
        state->restore(handle, retrieve, &r, 0, features.data());
    }

    // The state string the plug-in stores, with its terminating zero.
    std::string saved()
    {
        Stored s;
        s.stateKey = urids.map(stateKey().c_str());
        if (state->save(handle, store, &s, 0, features.data()) != LV2_STATE_SUCCESS)
            fault("LV2: save failed");
        if (s.calls != 1 || s.type != urids.map(LV2_ATOM__String) || s.value.empty() || s.value.back() != '\0')
            fault("LV2: save did not store one terminated state string");
        return s.value;
    }

    void run()
    {
        const auto in = kick();
        std::copy(in.left.begin(), in.left.end(), audio[0].begin());
        std::copy(in.right.begin(), in.right.end(), audio[1].begin());
        // An empty input sequence, and an output buffer whose atom size is
        // its capacity, as hosts hand them over.
        auto* input = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn.data());
        input->atom.type = urids.map(LV2_ATOM__Sequence);
        input->atom.size = sizeof(LV2_Atom_Sequence_Body);
        input->body = { 0, 0 };
        auto* output = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut.data());
        output->atom.type = urids.map(LV2_ATOM__Chunk);
        output->atom.size = static_cast<uint32_t>(eventsOut.size() - sizeof(LV2_Atom));
        descriptor->run(handle, blockLength);
        if (!finite(audio[2].data(), blockLength) || !finite(audio[3].data(), blockLength))
            fault("LV2: non-finite output after the state");
    }

    static std::string stateKey() { return std::string(ZUK_LV2_URI) + ":StateString"; }
    static std::string programKey() { return std::string(ZUK_LV2_URI) + ":Program"; }
};

void fuzzLv2(Lv2Side& lv2, uint8_t how, const uint8_t* data, size_t size)
{
    int32_t program = 0;
    const bool answerProgram = (how & 1) != 0 && size >= sizeof(program);
    if (answerProgram)
        std::memcpy(&program, data, sizeof(program));
    lv2.restore(data, size, answerProgram, program);

    const auto saved = lv2.saved();
    lv2.restore(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), false, 0);
    if (lv2.saved() != saved)
        fault("LV2: a saved state does not restore to itself");

    lv2.run();
}

// Both modules stay loaded for the whole run.
Vst3Side* vst3 = nullptr;
Lv2Side* lv2 = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The plug-ins' message threads run headless, whatever the display.
    unsetenv("DISPLAY");
    vst3 = new Vst3Side();
    lv2 = new Lv2Side();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    if ((data[0] & 1) == 0)
        fuzzVst3(*vst3, data[1], data + 2, size - 2);
    else
        fuzzLv2(*lv2, data[1], data + 2, size - 2);
    return 0;
}
