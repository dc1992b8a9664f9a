// zuk-window-shots: the built VST3 bundle loaded through JUCE's VST3 hosting,
// as a DAW loads it, with its window open on the X server and the demo drums
// played through it in real time. It walks the window through the states
// the README shows and, at each, asks whoever reads its output to act on the
// X server (scripts/window-shots.sh grabs the pictures and clicks):
//
//   shot NAME WINDOW   grab the window (an X id, or "root" for the screen)
//   click X Y          press the pointer's first button at screen X, Y
//   key NAME           press a key
//   done               nothing more to do
//
// and waits for "ok" on its input after each. The audio is held (no
// blocks are processed) while it waits, so each picture is one moment of
// playback whatever the grab takes.
//
//   zuk-window-shots --loop LOOP.wav [--kick KICK.wav] [--bundle ZUK.vst3]
//
// --kick: the learned picture in Kick mode over that file (the kick's key)
// instead of Drums mode over the loop (the drums' hits).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "WindowManagerAtoms.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace juce;

namespace
{
constexpr int blockSize = 256;

// The name button of the preset bar, inside the window at scale 1.
constexpr int nameButtonX = 150, nameButtonY = 77;

struct Options
{
    File loop, kick;
    String bundle;
};

String optionValue(const StringArray& args, const String& name)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : String();
}

bool readAudio(const File& file, AudioBuffer<float>& audio, double& rate)
{
    AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    audio.setSize(2, static_cast<int>(reader->lengthInSamples));
    // A mono file plays in both channels.
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return true;
}

// A file looped, block by block.
struct Source
{
    AudioBuffer<float> audio;
    int position = 0;

    void next(AudioBuffer<float>& block)
    {
        for (int done = 0; done < block.getNumSamples();)
        {
            const int n = std::min(block.getNumSamples() - done, audio.getNumSamples() - position);
            for (int c = 0; c < 2; ++c)
                block.copyFrom(c, done, audio, c, position, n);
            done += n;
            position = (position + n) % audio.getNumSamples();
        }
    }
};

// The sequence, on a thread of its own: it is the host's audio thread while
// it plays and leaves the message thread free to run the window.
class Session : public Thread
{
public:
    Session(AudioPluginInstance& p, DocumentWindow& w, Options o, double r)
        : Thread("zuk-window-shots"), plugin(p), window(w), options(std::move(o)), rate(r)
    {
    }

    int exitCode = 1;

    void run() override
    {
        exitCode = walk() ? 0 : 1;
        say("done");
        MessageManager::getInstance()->stopDispatchLoop();
    }

private:
    AudioPluginInstance& plugin;
    DocumentWindow& window;
    const Options options;
    const double rate;
    AudioBuffer<float> block { 2, blockSize };
    MidiBuffer midi;

    bool walk()
    {
        Source loop, kick;
        double loopRate = 0.0, kickRate = 0.0;
        if (!readAudio(options.loop, loop.audio, loopRate) || loopRate != rate)
            return fail("cannot read " + options.loop.getFullPathName() + " at " + String(rate) + " Hz");
        const bool learnKick = options.kick != File();
        if (learnKick && (!readAudio(options.kick, kick.audio, kickRate) || kickRate != rate))
            return fail("cannot read " + options.kick.getFullPathName() + " at " + String(rate) + " Hz");

        // A loud Drums setting, as a producer would leave it on a bus. Macros
        // run from -100 % to +100 %: normalised 0.75 is +50 %.
        setParameters({ { "Mode", 1.0f },
                        { "Drums Punch", 0.75f },
                        { "Drums Glue", 0.9f },
                        { "Drums Air", 0.7f },
                        { "Clip", 0.6f } });
        const auto handle = onMessageThread([this] { return window.getWindowHandle(); });
        const auto windowId =
            "0x" + String::toHexString(static_cast<int64>(reinterpret_cast<pointer_sized_uint>(handle)));
        // The window maps and the plug-in's view attaches to it.
        Thread::sleep(1500);

        // Listening: the run starts at the first hits and is full after five.
        play(loop, 0.85, true);
        if (!shot("listening", windowId))
            return false;

        // The rest of the run (it listens for 120 s of sound, which the
        // kick's gaps stretch) as fast as it goes, then real time again so
        // the displays are live.
        play(loop, 300.0, false);
        if (learnKick)
        {
            setParameters({ { "Mode", 0.0f } });
            play(kick, 2.0, true);
            play(kick, 300.0, false);
            play(kick, 2.0, true);
        }
        else
        {
            play(loop, 2.0, true);
        }
        if (!shot("learned", windowId))
            return false;

        // The preset menu, opened by a click on the name as a user opens it;
        // the menu is a window of its own, so the screen is grabbed.
        if (learnKick)
        {
            setParameters({ { "Mode", 1.0f } });
            play(loop, 2.0, true);
        }
        const auto origin = onMessageThread([this] { return window.getScreenPosition(); });
        if (!ask("click " + String(origin.x + nameButtonX) + " " + String(origin.y + nameButtonY)))
            return false;
        Thread::sleep(800);
        if (!shot("presets", "root"))
            return false;
        if (!ask("key Escape"))
            return false;
        Thread::sleep(500);

        // Compare, switched on by the host while the drums play; its gain
        // follows 3 s of loudness.
        play(loop, 1.0, true);
        setParameters({ { "Compare", 1.0f } });
        play(loop, 4.0, true);
        return shot("compare", windowId);
    }

    template <typename Function>
    auto onMessageThread(Function f) -> decltype(f())
    {
        decltype(f()) result {};
        WaitableEvent ran;
        MessageManager::callAsync(
            [&]
            {
                result = f();
                ran.signal();
            });
        ran.wait();
        return result;
    }

    // Parameters set by name to a normalised value from the message thread,
    // as a host's own controls set them.
    void setParameters(const std::vector<std::pair<const char*, float>>& settings)
    {
        onMessageThread(
            [&]
            {
                for (auto* parameter : plugin.getParameters())
                    for (const auto& [name, value] : settings)
                        if (parameter->getName(64) == name)
                            parameter->setValueNotifyingHost(value);
                return true;
            });
    }

    // `seconds` of the source through the plug-in, paced as a sound card
    // paces it when realTime, else as fast as it goes.
    void play(Source& source, double seconds, bool realTime)
    {
        const double start = Time::getMillisecondCounterHiRes();
        const auto blocks = static_cast<int64>(seconds * rate / blockSize);
        for (int64 b = 0; b < blocks && !threadShouldExit(); ++b)
        {
            source.next(block);
            plugin.processBlock(block, midi);
            if (realTime)
            {
                const double due = start + 1000.0 * static_cast<double>((b + 1) * blockSize) / rate;
                const double now = Time::getMillisecondCounterHiRes();
                if (due > now)
                    Thread::sleep(static_cast<int>(due - now));
            }
        }
    }

    // The editor's 30 Hz timer shows the held state before the grab.
    bool shot(const String& name, const String& target)
    {
        Thread::sleep(400);
        return ask("shot " + name + " " + target);
    }

    static void say(const String& line) { std::cout << line << std::endl; }

    // One request, then the reader's answer; false when the reader is gone.
    bool ask(const String& line)
    {
        say(line);
        std::string answer;
        return static_cast<bool>(std::getline(std::cin, answer)) && answer == "ok";
    }

    static bool fail(const String& why)
    {
        std::cerr << "zuk-window-shots: " << why << std::endl;
        return false;
    }
};

int host(const Options& options)
{
    ScopedJuceInitialiser_GUI gui;
    constexpr double rate = 48000.0; // the demo drums' rate

    VST3PluginFormat format;
    OwnedArray<PluginDescription> found;
    format.findAllTypesForFile(found, options.bundle);
    if (found.size() != 1)
    {
        std::cerr << "zuk-window-shots: no plug-in in " << options.bundle << "\n";
        return 1;
    }
    String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "zuk-window-shots: " << error << "\n";
        return 1;
    }
    plugin->setNonRealtime(false);
    plugin->prepareToPlay(rate, blockSize);

    // The editor in a top-level window with no frame of ours: on a server
    // without a window manager the window is exactly the plug-in's view.
    std::unique_ptr<AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "zuk-window-shots: the plug-in gave no editor\n";
        return 1;
    }
    DocumentWindow window("ZUK!", Colours::black, 0);
    window.setUsingNativeTitleBar(true);
    window.setContentNonOwned(editor.get(), true);
    window.setTopLeftPosition(0, 0);
    window.setVisible(true);

    Session session(*plugin, window, options, rate);
    session.startThread();
    MessageManager::getInstance()->runDispatchLoop();
    session.stopThread(10000);

    window.clearContentComponent();
    editor.reset();
    plugin->releaseResources();
    return session.exitCode;
}
} // namespace

int main(int argc, char* argv[])
{
    StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(String::fromUTF8(argv[i]));
    Options options;
    const auto cwd = File::getCurrentWorkingDirectory();
    if (optionValue(args, "--loop").isEmpty())
    {
        std::cerr << "usage: zuk-window-shots --loop LOOP.wav [--kick KICK.wav] [--bundle ZUK.vst3]\n";
        return 2;
    }
    options.loop = cwd.getChildFile(optionValue(args, "--loop"));
    if (optionValue(args, "--kick").isNotEmpty())
        options.kick = cwd.getChildFile(optionValue(args, "--kick"));
    // JUCE's VST3 format recognises a bundle by its ".vst3" name, so the
    // path loses any "..".
    const String bundle = optionValue(args, "--bundle").isNotEmpty() ? optionValue(args, "--bundle") : ZUK_VST3_PATH;
    options.bundle =
        std::filesystem::weakly_canonical(cwd.getChildFile(bundle).getFullPathName().toStdString()).string();

    void* const display = internWindowManagerAtoms();
    if (display == nullptr)
    {
        std::cerr << "zuk-window-shots: no X display (DISPLAY is \""
                  << (std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "") << "\")\n";
        return 1;
    }
    const int code = host(options);
    closeDisplay(display);
    return code;
}
