/*
 * Turns a job's finished fraction into status text and writes it when enough has changed: a new
 * whole percent on a terminal, a new tenth elsewhere. update does the filtering and text the
 * wording; the time left assumes that the average pace since construction holds.
 */
#include "ProgressLine.h"

#include <cstdio>
#include <ostream>
#include <unistd.h>

ProgressLine::ProgressLine(std::ostream& stream, bool isTerminal, const juce::String& what)
    : out(stream), terminal(isTerminal), label(what), startMs(juce::Time::getMillisecondCounterHiRes())
{
}

bool ProgressLine::stderrIsTerminal() { return ::isatty(::fileno(stderr)) != 0; }

juce::String minutesAndSeconds(double seconds)
{
    const int s = juce::roundToInt(std::max(0.0, seconds));
    return juce::String(s / 60) + ":" + juce::String(s % 60).paddedLeft('0', 2);
}

juce::String ProgressLine::text(double fraction) const
{
    const int percent = static_cast<int>(fraction * 100.0);
    auto line = label + ": " + juce::String(percent) + " %";
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    // At 0.25 after 10 s, 10 / 0.25 * 0.75 leaves 30 s, shown as 0:30. At 0 there is no pace to
    // divide by, and at 1 nothing remains.
    if (fraction > 0.0 && fraction < 1.0)
        line << " (time left " << minutesAndSeconds(elapsed / fraction * (1.0 - fraction)) << ")";
    return line;
}

void ProgressLine::update(double fraction)
{
    fraction = juce::jlimit(0.0, 1.0, fraction);
    if (terminal)
    {
        const int percent = static_cast<int>(fraction * 100.0);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        drawn = true;
        out << "\r\x1b[K" << text(fraction) << std::flush;
        return;
    }
    const int tenth = static_cast<int>(fraction * 10.0);
    if (tenth <= shownTenth)
        return;
    shownTenth = tenth;
    out << text(fraction) << std::endl;
}

void ProgressLine::finish()
{
    if (terminal && drawn)
        out << "\r\x1b[K" << std::flush;
    drawn = false;
}
