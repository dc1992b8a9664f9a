#pragma once
#include <juce_core/juce_core.h>

// `analyse <file.wav> --mode kick|snare|drums [--json]`: one analysis run over
// the file, exactly as the plug-in makes it, printed as a drum-tuning report
// (text, or JSON with --json). args are the words after "analyse". Returns
// the process exit code: 0 on success, 1 with a one-line message on stderr
// for a missing or unreadable file or a bad argument.
int runAnalyseCommand(const juce::StringArray& args);
