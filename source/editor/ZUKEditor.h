#pragma once
#include "ZUKContent.h"
#include <juce_audio_processors/juce_audio_processors.h>

class ZUKProcessor;

// The plug-in window: holds the content at its design size and scales it by
// one transform; the scale is kept in the state as "uiScale".
class ZUKEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZUKEditor(ZUKProcessor&);
    ~ZUKEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;

    ZUKContent& getContent() noexcept { return content; }

    // The window scale a stored "uiScale" value opens at.
    static double scaleFromStoredValue(const juce::var& stored);

private:
    ZUKProcessor& processor;
    ZUKContent content;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZUKEditor)
};
