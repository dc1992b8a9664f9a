#include "SnapshotCommand.h"
#include "ZUKEditor.h"
#include "ZUKProcessor.h"
#include <iostream>
#include <memory>

using namespace juce;

namespace
{
String optionValue(const StringArray& args, const String& name)
{
    const int i = args.indexOf(name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : String();
}

int modeIndex(const String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "kick" || t == "0") return 0;
    if (t == "snare" || t == "1") return 1;
    if (t == "drums" || t == "2") return 2;
    return -1;
}
} // namespace

int runSnapshotCommand(const StringArray& args)
{
    const String path = optionValue(args, "--snapshot");
    if (path.isEmpty() || path.startsWith("--"))
    {
        std::cerr << "usage: --snapshot editor.png [--scale S] [--mode kick|snare|drums] [--about]\n";
        return 2;
    }

    ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<ZUKProcessor>();

    if (const auto scaleText = optionValue(args, "--scale"); scaleText.isNotEmpty())
        processor->parameters.state.setProperty("uiScale", scaleText.getDoubleValue(), nullptr);

    if (const auto modeText = optionValue(args, "--mode"); modeText.isNotEmpty())
    {
        const int mode = modeIndex(modeText);
        auto* param = processor->parameters.getParameter("mode");
        if (mode < 0 || param == nullptr)
        {
            std::cerr << "unknown mode: " << modeText << "\n";
            return 2;
        }
        param->setValueNotifyingHost(param->convertTo0to1((float) mode));
    }

    int status = 0;
    {
        std::unique_ptr<ZUKEditor> editor(new ZUKEditor(*processor));
        if (args.contains("--about"))
            if (auto& hit = editor->getContent().getLogoHit(); hit.onClick)
                hit.onClick();

        const Image image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        const File file = File::getCurrentWorkingDirectory().getChildFile(path);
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
            std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x "
                      << image.getHeight() << ")\n";
        }
    }
    processor.reset();
    return status;
}
