#pragma once
#include <juce_core/juce_core.h>

#include <iosfwd>

// The progress of one long job, told on a stream (stderr). On a terminal
// one line is redrawn in place; in a log or a pipe a plain line is added at
// every tenth of the way, so a log never holds carriage returns and grows
// by a few lines whatever the length.
class ProgressLine
{
public:
    ProgressLine(std::ostream& out, bool terminal, const juce::String& label);

    // fraction: 0..1 of the job done.
    void update(double fraction);
    // Ends the terminal's line (a log's lines are already complete).
    void finish();

    static bool stderrIsTerminal();

private:
    juce::String text(double fraction) const;

    std::ostream& out;
    const bool terminal;
    const juce::String label;
    const double startMs;
    int shownPercent = -1; // the last percent drawn on a terminal
    int shownTenth = 0;    // the last tenth written to a log
    bool drawn = false;
};

// "m:ss" for a duration in seconds.
juce::String minutesAndSeconds(double seconds);
