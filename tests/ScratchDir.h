#pragma once
#include <juce_core/juce_core.h>

// A new, empty folder under the system's temporary folder for one test,
// removed with everything in it when the test ends.
class ScratchDir
{
public:
    explicit ScratchDir(const juce::String& prefix) : holder(prefix) { ready = dir.createDirectory().wasOk(); }
    ~ScratchDir() { dir.deleteRecursively(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool isReady() const { return ready && dir.isDirectory(); }
    const juce::File& get() const { return dir; }

private:
    juce::TemporaryFile holder;
    juce::File dir = holder.getFile();
    bool ready = false;
};
