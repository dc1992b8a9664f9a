/*
 * Renders the plug-in's editor to a PNG without running a message loop. Options first go into a
 * fresh processor's state and parameters, then the editor is built on it, and audio is optionally
 * pushed through while the editor exists. The display timers are then called by hand, the editor
 * is painted into an image and the image is written. Bad arguments return 2, and a file that
 * cannot be read or written returns 1.
 */
#include "SnapshotCommand.h"
#include "AudioFile.h"
#include "ZUKEditor.h"
#include "ZUKProcessor.h"
#include <algorithm>
#include <iostream>
#include <memory>

using namespace juce;

namespace
{
// Takes the word after the first match of the name. A missing option and one that ends the list
// both give an empty string, so callers test for empty.
String optionValue(const StringArray& args, const String& name)
{
    const int i = args.indexOf(name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : String();
}

// The mode a --mode word names, by name or index; false for any other word.
bool modeFromText(const String& text, Mode& mode)
{
    const auto t = text.trim().toLowerCase();
    if (t == "kick" || t == "0")
        mode = Mode::kick;
    else if (t == "snare" || t == "1")
        mode = Mode::snare;
    else if (t == "drums" || t == "2")
        mode = Mode::drums;
    else
        return false;
    return true;
}

// --play FILE [--seconds S]: the file (or its first S seconds) through the
// processor in 512-sample blocks. False when it cannot be read.
bool play(const StringArray& args, ZUKProcessor& processor)
{
    // No --play counts as success: the snapshot then shows the editor with no audio processed.
    const auto playText = optionValue(args, "--play");
    if (playText.isEmpty())
        return true;
    AudioFile::Audio audio;
    const File file = File::getCurrentWorkingDirectory().getChildFile(playText);
    if (const auto error = AudioFile::read(file, audio); error.isNotEmpty())
    {
        std::cerr << file.getFullPathName() << ": " << error << "\n";
        return false;
    }
    const auto secondsText = optionValue(args, "--seconds");
    // Clamped to the file's length, so a longer or negative --seconds stays in range: 0.5 at 48000
    // Hz gives 24000 samples, played as 46 full blocks and a last one of 448.
    const int total = secondsText.isEmpty()
        ? audio.samples.getNumSamples()
        : jlimit(0, audio.samples.getNumSamples(), roundToInt(secondsText.getDoubleValue() * audio.sampleRate));
    constexpr int block = 512;
    processor.prepareToPlay(audio.sampleRate, block);
    AudioBuffer<float> buffer(2, block);
    MidiBuffer midi;
    for (int done = 0; done < total; done += block)
    {
        const int n = std::min(block, total - done);
        // Shrinks for the short last block without reallocating; the old contents may go because
        // both channels are overwritten next.
        buffer.setSize(2, n, false, false, true);
        // A mono file feeds its one channel to both sides; channels past the second are not read.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, audio.samples, std::min(c, audio.samples.getNumChannels() - 1), done, n);
        processor.processBlock(buffer, midi);
    }
    return true;
}
} // namespace

int runSnapshotCommand(const StringArray& args)
{
    const String path = optionValue(args, "--snapshot");
    if (path.isEmpty() || path.startsWith("--"))
    {
        std::cerr << "usage: --snapshot editor.png [--scale S] [--mode kick|snare|drums] [--play FILE [--seconds S]] "
                     "[--about]\n";
        return 2;
    }

    ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<ZUKProcessor>();

    // Set before the editor is constructed below, so the scale is already in the state by then.
    if (const auto scaleText = optionValue(args, "--scale"); scaleText.isNotEmpty())
        processor->parameters.state.setProperty("uiScale", scaleText.getDoubleValue(), nullptr);

    if (const auto modeText = optionValue(args, "--mode"); modeText.isNotEmpty())
    {
        Mode mode = Mode::drums;
        auto* param = processor->parameters.getParameter("mode");
        if (!modeFromText(modeText, mode) || param == nullptr)
        {
            std::cerr << "unknown mode: " << modeText << "\n";
            return 2;
        }
        // setValueNotifyingHost takes a normalised 0 to 1 value, so the plain index is converted
        // first.
        param->setValueNotifyingHost(param->convertTo0to1((float) modeIndex(mode)));
    }

    // Parameters as id=value, plain values as the render tool takes them.
    for (const auto& arg : args)
        if (arg.containsChar('=') && !arg.startsWith("--"))
        {
            // Split at the first "=". These run after --mode, so a mode=... argument overrides it,
            // and the later of two settings for one id wins.
            auto* param = processor->parameters.getParameter(arg.upToFirstOccurrenceOf("=", false, false));
            if (param == nullptr)
            {
                std::cerr << "unknown parameter: " << arg << "\n";
                return 2;
            }
            param->setValueNotifyingHost(
                param->convertTo0to1(arg.fromFirstOccurrenceOf("=", false, false).getFloatValue()));
        }

    // The scope below destroys the editor before the processor it was built on, also on the early
    // return.
    int status = 0;
    {
        // The window is open while the audio plays, as in a host: its meters
        // measure.
        std::unique_ptr<ZUKEditor> editor(new ZUKEditor(*processor));
        if (!play(args, *processor))
            return 1;
        // The published values, as the timers show them once the smoothing
        // of the spectrum has come to rest on the last audio.
        editor->getContent().timerCallback();
        // Nothing here dispatches messages, so the ticks are made by direct calls.
        for (int tick = 0; tick < 60; ++tick)
            editor->getContent().getSpectrumView().timerCallback();
        if (args.contains("--about"))
            if (auto& hit = editor->getContent().getLogoHit(); hit.onClick)
                hit.onClick();

        const Image image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        const File file = File::getCurrentWorkingDirectory().getChildFile(path);
        // FileOutputStream appends to an existing file, so without the delete the new PNG would
        // land behind the old bytes.
        file.deleteFile();
        FileOutputStream out(file);
        PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(image, out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            status = 1;
        }
        else
        {
            std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
                      << ")\n";
        }
    }
    // The processor goes while the JUCE runtime held by gui is still up.
    processor.reset();
    return status;
}
