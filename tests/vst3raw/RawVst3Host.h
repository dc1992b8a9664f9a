#pragma once
// A VST3 host in a few hundred lines, on Steinberg's interface headers alone:
// it loads the built ZUK.so as a Linux host does, creates the audio effect,
// and drives it through IComponent, IAudioProcessor and the edit controller.
// No JUCE on this side, so what it sees is what a DAW sees of the wrapper;
// the host tests and the wrapper fuzz target share it.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vst3raw
{
using Bytes = std::vector<uint8_t>;

// How a stream hands its bytes over. JUCE's wrapper reads a stream that
// tells its size (ISizeableStream) and one that does not on separate paths,
// and hosts may return fewer bytes per read than asked for.
struct StreamShape
{
    bool sizeable = true;
    int32_t piece = 0; // the most bytes one read returns; 0: as many as asked
};

// An IBStream over a byte vector, for setState (reading) and getState
// (writing). It lives on the stack: the plug-in's references are counted so
// a stray release shows, but the count never deletes it.
class MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    explicit MemoryStream(Bytes content = {}, StreamShape shape = {});
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    const Bytes& bytes() const { return data; }
    // How much of the stream the reader took.
    size_t bytesHandedOver() const { return handedOver; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

private:
    Bytes data;
    StreamShape shape;
    size_t position = 0;
    size_t handedOver = 0;
    std::atomic<Steinberg::uint32> references { 1 };
};

// The plug-in's module: dlopen, ModuleEntry (as Linux hosts call it), the
// factory and the class ID of its audio effect. The destructor calls
// ModuleExit and closes the library. Throws std::runtime_error when the
// module cannot be loaded or holds no audio effect.
class Module
{
public:
    explicit Module(const std::string& soPath);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Steinberg::IPluginFactory& factory() const { return *pluginFactory; }
    const Steinberg::TUID& effectClass() const { return effect; }

private:
    void* library = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::TUID effect {};
    bool entered = false;
};

// The host context handed to initialize(): a name and nothing else to offer.
class HostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// One stereo block, channel by channel.
struct StereoBlock
{
    std::vector<float> left, right;
    explicit StereoBlock(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// One instance of the effect, set up as a host starts playback: main buses
// active, 32-bit realtime processing at the given rate and block size,
// active and processing. With a controller, the edit controller is created
// from the class ID the component names and the two are connected, as hosts
// do for a plug-in whose controller is a separate object.
class Instance
{
public:
    struct Setup
    {
        double sampleRate = 48000.0;
        int32_t maxBlock = 512;
        bool controller = false;
    };

    Instance(const Module& module, Setup setup);
    explicit Instance(const Module& module) : Instance(module, Setup {}) {}
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Steinberg::Vst::IComponent& component() { return *comp; }
    Steinberg::Vst::IEditController* controller() { return edit; }

    Steinberg::tresult setState(const Bytes& state, StreamShape shape = {});
    Steinberg::tresult setState(MemoryStream& stream) { return comp->setState(&stream); }
    // getState's bytes; throws std::runtime_error when getState fails.
    Bytes getState();

    // The one parameter the controller flags kIsBypass (needs the controller).
    std::optional<Steinberg::Vst::ParamID> bypassParameter();

    // Processes `in` and returns the output; throws std::runtime_error when
    // process() fails or the block is longer than the set-up maximum.
    StereoBlock process(const StereoBlock& in);

private:
    void teardown();

    Steinberg::Vst::IComponent* comp = nullptr;
    Steinberg::Vst::IAudioProcessor* audio = nullptr;
    Steinberg::Vst::IEditController* edit = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    HostApplication host;
    Setup setup;
};
} // namespace vst3raw
