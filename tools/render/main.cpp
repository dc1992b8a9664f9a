// zuk-render: the plug-in's processor on the command line. The first word
// picks a subcommand; anything else is a render (see RenderCommand.h).

#include "AnalyseCommand.h"
#include "BatchCommand.h"
#include "RenderCommand.h"
#include "SnapshotCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char* argv[])
{
    // The processor's parameter state needs JUCE's runtime.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto command = args.isEmpty() ? juce::String() : args[0];
    const auto rest = [&args]
    {
        auto r = args;
        r.remove(0);
        return r;
    };

    if (command == "batch")
        return runBatchCommand(rest());
    if (command == "analyse")
        return runAnalyseCommand(rest());
    if (args.contains("--snapshot"))
        return runSnapshotCommand(args);

    return runRenderCommand(args);
}
