#pragma once
#include "AnalysisSummary.h"
#include "Mode.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <string>

// What the plug-in has heard of the current mode, in the spectrum's top left
// corner: "Listening" with the run's progress while it measures, what it
// learned in a producer's words, and a button that makes it learn again.
class LearnStrip : public juce::Component
{
public:
    struct Status
    {
        Mode mode = Mode::kick;
        bool listening = false;  // a run of this mode is measuring
        float progress = 0.0f;   // 0..1
        bool relearning = false; // asked to learn again, the new run not yet full
        std::string learned;     // learnedText of the summary in use
    };

    LearnStrip();

    // Repaints only when what it shows changed.
    void setStatus(const Status& status);
    const Status& getStatus() const noexcept { return status; }

    // The line describing a summary: the kick's key (the analysis pitch when
    // no key was measured), the snare's body and ring, the drums' hits and
    // the levels and tone balance they were heard at; "Not learned yet" for
    // an empty slot.
    static std::string learnedText(Mode mode, const AnalysisSummary& summary, double kickKeyHz);

    // The line the strip shows for a status.
    static juce::String statusLine(const Status& status);

    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    std::function<void()> onLearnAgain;

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    Status status;
    juce::TextButton learnButton { "Learn again" };
};
