#pragma once
#include "ZUKEditor.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <memory>

// A processor with its editor open, as a host would hold them.
struct EditorFixture : ::testing::Test
{
    std::unique_ptr<ZUKProcessor> processor = std::make_unique<ZUKProcessor>();
    std::unique_ptr<ZUKEditor> editor;

    void openEditor() { editor = std::make_unique<ZUKEditor>(*processor); }
    ZUKContent& content() { return editor->getContent(); }
    juce::ValueTree state() { return processor->parameters.state; }

    juce::RangedAudioParameter& param(const char* id)
    {
        auto* p = processor->parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // Host automation from the message thread.
    void automate(const char* id, float value)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    float raw(const char* id) { return processor->parameters.getRawParameterValue(id)->load(); }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }
};

// Counts what a parameter sends to the host.
struct ParameterSpy : juce::AudioProcessorParameter::Listener
{
    explicit ParameterSpy(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~ParameterSpy() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, begins = 0, ends = 0;
};

// What a click on a button does (as Button's click callback): a toggling button
// flips, except that a radio button only ever turns on; then its handler runs.
inline void click(juce::Button& b)
{
    if (b.getClickingTogglesState())
    {
        const bool shouldBeOn = b.getRadioGroupId() != 0 || !b.getToggleState();
        if (shouldBeOn != b.getToggleState())
            b.setToggleState(shouldBeOn, juce::sendNotification);
    }
    if (b.onClick)
        b.onClick();
}

inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, bool dragged = false,
                                juce::ModifierKeys mods = {})
{
    auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, now, pos, now, 1, dragged);
}
