/*
 * Plays the host's side of VST3 by calling the plug-in through raw interface pointers. A Module
 * loads the library and finds its audio effect class; an Instance creates that class, brings it to
 * the processing state, passes states through MemoryStream and runs audio blocks. An Instance
 * keeps plug-in pointers but no hold on its Module, so the Module has to outlive it. Failures in
 * set-up, getState and process become std::runtime_error, while setState hands the plug-in's own
 * result back.
 */
#include "RawVst3Host.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace vst3raw
{
using namespace Steinberg;

namespace
{
bool same(const TUID a, const FUID& b) { return FUnknownPrivate::iidEqual(a, b.toTUID()); }

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Anything but kResultOk throws, so kResultFalse and kNotImplemented count as failures too.
void check(tresult result, const char* call)
{
    if (result != kResultOk)
        fail(std::string(call) + " returned " + std::to_string(result));
}

// Gives a reference that the caller must release, or null when the object is null or lacks the
// interface. Interface has to be the type that iid names, because the cast back from void* cannot
// check it.
template <typename Interface>
Interface* query(FUnknown* object, const FUID& iid)
{
    void* obj = nullptr;
    if (object == nullptr || object->queryInterface(iid.toTUID(), &obj) != kResultOk || obj == nullptr)
        return nullptr;
    return static_cast<Interface*>(obj);
}
} // namespace

// ---------------------------------------------------------------------------

MemoryStream::MemoryStream(Bytes content, StreamShape streamShape) : data(std::move(content)), shape(streamShape) {}

MemoryStream::~MemoryStream() = default;

// Both bases derive from FUnknown and sit at different addresses, so each answer is cast to the
// exact base asked for. FUnknown is always answered through IBStream, which gives the object one
// identity. Each success adds the reference that the caller later releases.
tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (same(iid, FUnknown::iid) || same(iid, IBStream::iid))
    {
        addRef();
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    // A stream without a size answers as a host's would: no such interface.
    if (shape.sizeable && same(iid, ISizeableStream::iid))
    {
        addRef();
        *obj = static_cast<ISizeableStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    // The position may lie past the end after a seek or a shrink; the inner min then makes the
    // remainder zero instead of letting the unsigned subtraction wrap. With 10 bytes, position 8
    // and 7 asked for, n is 2. At the end the read still succeeds, with a count of 0.
    size_t n = std::min(static_cast<size_t>(numBytes), data.size() - std::min(position, data.size()));
    if (shape.piece > 0)
        n = std::min(n, static_cast<size_t>(shape.piece));
    if (n > 0)
        std::memcpy(buffer, data.data() + position, n);
    position += n;
    handedOver += n;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    // Overwrites from the current position and grows the data only when the write runs past its
    // end. After a seek beyond the end, resize fills the gap with zeros. The piece limit applies
    // to reads alone.
    const auto n = static_cast<size_t>(numBytes);
    if (data.size() < position + n)
        data.resize(position + n);
    if (n > 0)
        std::memcpy(data.data() + position, buffer, n);
    position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode)
    {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = static_cast<int64>(position); break;
        case kIBSeekEnd: base = static_cast<int64>(data.size()); break;
        default: return kInvalidArgument;
    }
    // base is never negative, so negating it cannot overflow. With 10 bytes and kIBSeekEnd, pos -4
    // lands on 6 and -11 is refused with the position unchanged. Landing past the end is allowed.
    if (pos < -base)
        return kInvalidArgument;
    position = static_cast<size_t>(base + pos);
    if (result != nullptr)
        *result = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
    size = static_cast<int64>(data.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    // Growing adds zero bytes. The position stays where it was, even when shrinking leaves it past
    // the end.
    data.resize(static_cast<size_t>(size));
    return kResultOk;
}

// ---------------------------------------------------------------------------

Module::Module(const std::string& soPath)
{
    // RTLD_NOW makes unresolved functions fail here rather than at some later call; RTLD_LOCAL
    // keeps the module's symbols from resolving those of libraries loaded later.
    library = dlopen(soPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail("dlopen " + soPath + ": " + dlerror());

    // Undoes what the constructor has done so far and then throws, since the destructor won't run.
    // The factory goes first because its code lives in the library, and ModuleExit is called only
    // if ModuleEntry succeeded.
    const auto close = [this](const std::string& what)
    {
        if (pluginFactory != nullptr)
            pluginFactory->release();
        if (entered)
            if (auto* exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")))
                exit();
        dlclose(library);
        fail(what);
    };

    // Linux hosts call ModuleEntry with the library handle before anything
    // else; a module without it is still loadable.
    if (auto* entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry")))
    {
        if (!entry(library))
            close("ModuleEntry failed");
        entered = true;
    }

    auto* getFactory = reinterpret_cast<IPluginFactory* (*) ()>(dlsym(library, "GetPluginFactory"));
    if (getFactory == nullptr || (pluginFactory = getFactory()) == nullptr)
        close("no plug-in factory in " + soPath);

    // The first class in the audio effect category wins. The comparison is bounded by the size of
    // the fixed category field.
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (pluginFactory->getClassInfo(i, &info) == kResultOk
            && std::strncmp(info.category, kVstAudioEffectClass, PClassInfo::kCategorySize) == 0)
        {
            std::memcpy(effect, info.cid, sizeof(TUID));
            return;
        }
    }
    close("no audio effect class in " + soPath);
}

// pluginFactory needs no null check: a constructor that ends normally has found a factory.
Module::~Module()
{
    pluginFactory->release();
    if (entered)
        if (auto* exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit")))
            exit();
    dlclose(library);
}

// ---------------------------------------------------------------------------

tresult PLUGIN_API HostApplication::getName(Vst::String128 name)
{
    static const char host[] = "zuk-raw-host";
    // sizeof counts the terminating zero, so the loop copies it as well, widening each char to a
    // TChar.
    for (size_t i = 0; i < sizeof(host); ++i)
        name[i] = static_cast<Vst::TChar>(host[i]);
    return kResultOk;
}

// A plug-in that asks the host to make an object, such as a message, gets null and has to do
// without.
tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj)
{
    *obj = nullptr;
    return kNotImplemented;
}

// Hands out the pointer without counting, as addRef and release do nothing here. The object lives
// as long as the Instance that contains it.
tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    if (same(iid, FUnknown::iid) || same(iid, Vst::IHostApplication::iid))
    {
        *obj = static_cast<Vst::IHostApplication*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// ---------------------------------------------------------------------------

Instance::Instance(const Module& module, Setup instanceSetup) : setup(instanceSetup)
{
    auto& factory = module.factory();
    const auto* effect = reinterpret_cast<FIDString>(module.effectClass());
    if (factory.createInstance(effect, Vst::IComponent::iid.toTUID(), reinterpret_cast<void**>(&comp)) != kResultOk
        || comp == nullptr)
        fail("createInstance gave no IComponent");

    // From here on a failure must release what was made: the destructor
    // does not run for a constructor that throws.
    try
    {
        check(comp->initialize(&host), "IComponent::initialize");
        audio = query<Vst::IAudioProcessor>(comp, Vst::IAudioProcessor::iid);
        if (audio == nullptr)
            fail("the component has no IAudioProcessor");

        if (setup.controller)
        {
            TUID controllerClass {};
            check(comp->getControllerClassId(controllerClass), "getControllerClassId");
            if (factory.createInstance(reinterpret_cast<FIDString>(controllerClass), Vst::IEditController::iid.toTUID(),
                                       reinterpret_cast<void**>(&edit))
                    != kResultOk
                || edit == nullptr)
                fail("createInstance gave no IEditController");
            check(edit->initialize(&host), "IEditController::initialize");
            componentPoint = query<Vst::IConnectionPoint>(comp, Vst::IConnectionPoint::iid);
            controllerPoint = query<Vst::IConnectionPoint>(edit, Vst::IConnectionPoint::iid);
            if (componentPoint == nullptr || controllerPoint == nullptr)
                fail("component and controller cannot be connected");
            // Each side is told of the other, so messages can go both ways; teardown undoes both.
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }

        // The order follows the VST3 life cycle: buses and processing set-up are settled while the
        // component is inactive, then it is activated, and only then does processing start.
        check(comp->activateBus(Vst::kAudio, Vst::kInput, 0, true), "activateBus(input)");
        check(comp->activateBus(Vst::kAudio, Vst::kOutput, 0, true), "activateBus(output)");
        Vst::ProcessSetup processSetup { Vst::kRealtime, Vst::kSample32, setup.maxBlock, setup.sampleRate };
        check(audio->setupProcessing(processSetup), "setupProcessing");
        check(comp->setActive(true), "setActive");
        check(audio->setProcessing(true), "setProcessing");
    }
    catch (...)
    {
        teardown();
        throw;
    }
}

Instance::~Instance() { teardown(); }

// Takes the set-up down in reverse: processing stops, the component goes inactive, the two sides
// are disconnected, and then the controller and component are terminated and released. It also
// runs on a half-built instance, hence the null checks. Results are ignored so that it finishes
// and, in the constructor, the first error is the one reported.
void Instance::teardown()
{
    if (audio != nullptr)
    {
        audio->setProcessing(false);
        comp->setActive(false);
    }
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();
    componentPoint = controllerPoint = nullptr;
    if (edit != nullptr)
    {
        edit->terminate();
        edit->release();
        edit = nullptr;
    }
    if (audio != nullptr)
    {
        audio->release();
        audio = nullptr;
    }
    if (comp != nullptr)
    {
        comp->terminate();
        comp->release();
        comp = nullptr;
    }
}

// The stream lasts only for this call. The plug-in's result is returned unchecked, so a refused
// state does not throw.
tresult Instance::setState(const Bytes& state, StreamShape shape)
{
    MemoryStream stream(state, shape);
    return setState(stream);
}

Bytes Instance::getState()
{
    MemoryStream stream;
    check(comp->getState(&stream), "IComponent::getState");
    return stream.bytes();
}

// Empty when there is no controller, when no parameter carries the flag, or when a second one
// does.
std::optional<Vst::ParamID> Instance::bypassParameter()
{
    if (edit == nullptr)
        return std::nullopt;
    std::optional<Vst::ParamID> found;
    for (int32 i = 0; i < edit->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (edit->getParameterInfo(i, info) != kResultOk || (info.flags & Vst::ParameterInfo::kIsBypass) == 0)
            continue;
        if (found.has_value())
            return std::nullopt; // only one may carry the flag
        found = info.id;
    }
    return found;
}

StereoBlock Instance::process(const StereoBlock& in)
{
    if (in.size() > static_cast<size_t>(setup.maxBlock) || in.right.size() != in.left.size())
        fail("block longer than the set-up maximum");
    // The plug-in may process in place: it gets copies.
    StereoBlock input = in, output(in.size());
    // These point into the local blocks, which stay unresized until process returns. The output
    // starts as zeros, so samples the plug-in leaves unwritten read as silence.
    float* inputs[2] = { input.left.data(), input.right.data() };
    float* outputs[2] = { output.left.data(), output.right.data() };
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.channelBuffers32 = outputs;

    // ProcessData's constructor leaves parameter changes, events and the process context null, so
    // the plug-in gets audio alone.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = static_cast<int32>(in.size());
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    check(audio->process(data), "IAudioProcessor::process");
    return output;
}
} // namespace vst3raw
