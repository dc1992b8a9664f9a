/*
 * Puts an analysis summary into words and shows it with a state lamp, a progress bar and a button.
 * The text made by learnedText arrives in Status::learned through setStatus, and paint builds the
 * final line from the stored status with statusLine. The button just calls onLearnAgain, so the
 * owner starts the new run and reports it back through setStatus.
 */
#include "LearnStrip.h"
#include "KickKey.h"
#include "Tooltips.h"
#include "ZukTheme.h"
#include <cmath>
#include <cstdio>

using namespace juce;

namespace
{
// The arguments are all doubles, so a pattern may hold only floating-point conversions; surplus
// arguments are ignored. Text beyond 159 characters is cut off.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

bool finitePositive(float v) { return std::isfinite(v) && v > 0.0f; }
} // namespace

LearnStrip::LearnStrip()
{
    learnButton.setTooltip(Tooltips::forControl("learnAgain"));
    learnButton.onClick = [this]
    {
        if (onLearnAgain)
            onLearnAgain();
    };
    addAndMakeVisible(learnButton);
    // Clicks on the strip itself go through to what lies beneath, while the button still gets its
    // own.
    setInterceptsMouseClicks(false, true);
}

std::string LearnStrip::learnedText(Mode mode, const AnalysisSummary& s, double kickKeyHz)
{
    // A summary of another mode counts as nothing learned, so its fields are not read under the
    // wrong mode.
    if (s.valid == 0 || s.mode != modeIndex(mode))
        return "Not learned yet";
    switch (mode)
    {
        case Mode::kick:
            // A measured key wins. The analysis pitch is the fallback, and only when more than 0.3
            // of the sound counted as pitched.
            if (std::isfinite(kickKeyHz) && kickKeyHz > 0.0)
                return "Key " + describeKey(kickKeyHz);
            if (finitePositive(s.kickPitchHz) && s.pitchedFraction > 0.3f)
                return format("Pitch %.1f Hz", s.kickPitchHz);
            return "No pitch heard";
        case Mode::snare:
        {
            // Body and ring are judged separately, so "No body heard, ring 400 Hz" is a possible
            // result.
            std::string text = finitePositive(s.snareBodyHz) ? format("Body %.0f Hz", s.snareBodyHz) : "No body heard";
            // The same test the ring's tuning passes.
            if (s.ringFraction >= 0.5f && finitePositive(s.snareRingHz) && s.snareRingHz > 250.0f)
                text += format(", ring %.0f Hz", s.snareRingHz);
            else
                text += ", no ring";
            return text;
        }
        case Mode::drums:
        default:
        {
            // Lows up to 400 Hz, mids to 2.5 kHz, highs above: shares of the
            // hits' energy.
            // The shares are stored in dB of the whole band's energy.
            const auto share = [](float dB) { return std::pow(10.0, 0.1 * (double) dB); };
            // Decibels cannot be added, so the shares become power ratios first: -10 dB is 0.1. A
            // share of minus infinity becomes 0.
            const double lows = share(s.share30to90) + share(s.share90to400), mids = share(s.share400to2500),
                         highs = share(s.share2500to8000) + share(s.share8kTo16k);
            const double sum = lows + mids + highs;
            std::string text = std::to_string(s.hitCount) + (s.hitCount == 1 ? " hit" : " hits");
            text += format(", peak %.1f dBFS, RMS %.1f dBFS", s.peakDb, s.rmsDb);
            // The percentages are relative to the sum of these bands: 0.4, 0.2 and 0.2 add up to
            // 0.8 and give 50, 25 and 25. A zero or non-finite sum leaves the balance out.
            if (std::isfinite(sum) && sum > 0.0)
                text += format(", lows %.0f%% mids %.0f%% highs %.0f%%", 100.0 * lows / sum, 100.0 * mids / sum,
                               100.0 * highs / sum);
            return text;
        }
    }
}

// The order of the tests matters: a full run comes before a running one, and a running one before
// a request still waiting for hits.
String LearnStrip::statusLine(const Status& s)
{
    const String learned = String::fromUTF8(s.learned.c_str());
    // A run goes on refining its summary after full progress: what it
    // learned is shown from then on.
    if (s.listening && s.progress >= 1.0f)
        return learned + "  (still listening)";
    if (s.listening)
    {
        const String progress = String(roundToInt(jlimit(0.0f, 1.0f, s.progress) * 100.0f)) + " %";
        return (s.relearning ? "Learning again " : "Listening ") + progress
            + (s.relearning ? "  (in use: " + learned + ")" : String());
    }
    if (s.relearning)
        return "Learns again on the next hits  (in use: " + learned + ")";
    return learned;
}

void LearnStrip::setStatus(const Status& s)
{
    // The progress is shown in whole percent: a smaller step changes nothing.
    const bool same = s.mode == status.mode && s.listening == status.listening && s.relearning == status.relearning
        && s.learned == status.learned && roundToInt(s.progress * 100.0f) == roundToInt(status.progress * 100.0f);
    if (same)
        return;
    // The next call is compared with this stored status, so small steps add up: after 0.421, a
    // progress of 0.424 still rounds to 42 and is dropped, while 0.426 gives 43 and repaints.
    status = s;
    repaint();
}

// The button ends 6 px from the right edge. Its left edge at width - 92 goes with the 100 px that
// paint trims from the text, so change them together.
void LearnStrip::resized() { learnButton.setBounds(getWidth() - 92, 4, 86, getHeight() - 8); }

void LearnStrip::paint(Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(displayBackgroundColour.withAlpha(0.82f));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(switchOutlineColour);
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);

    // The state lamp: accent while listening, dim when nothing is learned.
    const bool learned = status.learned != "Not learned yet";
    const auto lamp = Rectangle<float>(10.0f, area.getCentreY() - 4.0f, 8.0f, 8.0f);
    // Listening takes precedence over the learned state. That state is found by comparing the text
    // with learnedText's "Not learned yet", so both places must keep the same wording.
    g.setColour(status.listening ? accentColour : (learned ? displayCurveColour : offRingColour));
    g.fillEllipse(lamp);

    // The lamp ends at x = 18, which leaves 8 px before the text.
    auto textArea = getLocalBounds().withTrimmedLeft(26).withTrimmedRight(100);
    if (status.listening && status.progress < 1.0f)
    {
        // The run's progress as a thin bar under the text.
        const float w = (float) textArea.getWidth() * jlimit(0.0f, 1.0f, status.progress);
        g.setColour(trackColour);
        g.fillRect(
            Rectangle<float>((float) textArea.getX(), area.getBottom() - 6.0f, (float) textArea.getWidth(), 2.0f));
        g.setColour(accentColour);
        g.fillRect(Rectangle<float>((float) textArea.getX(), area.getBottom() - 6.0f, w, 2.0f));
    }
    g.setColour(learned || status.listening ? brightTextColour : dimTextColour);
    g.setFont(Font(13.0f));
    // A long line is squeezed to 80 % of its width at most before it is shortened.
    g.drawFittedText(statusLine(status), textArea, Justification::centredLeft, 1, 0.8f);
}
