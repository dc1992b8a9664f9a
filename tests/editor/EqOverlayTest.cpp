/*
 * Checks the EQ display in two ways: as a formula and as a mouse-driven component. The drawn
 * response is compared with a Fourier sum over the impulse response of the real engine, so a
 * change to either side alone shows up as a mismatch. The remaining tests feed synthetic mouse and
 * wheel events to an overlay bound to a live processor, then read back parameter values, node
 * positions, read-out texts and painted pixels. A listener on the processor's parameters logs
 * changes and gestures, so a test has to clear that log after its own setup calls and before the
 * action it measures.
 */
#include <gtest/gtest.h>

#include "CheckedGraphics.h"
#include "EqOverlay.h"
#include "SpectrumTestSupport.h"
#include "UserEq.h"
#include "ZUKProcessor.h"

#include <cmath>
#include <complex>
#include <map>
#include <vector>

namespace
{
using namespace displaytest;

//==============================================================================
// The drawn response against what the engine's running sections do to an
// impulse: what the user sees is what they hear.
double measuredDb(const std::vector<double>& impulse, double f, double rate)
{
    // One sample's turn of the phase at f. Summing the samples against this rotator gives the
    // impulse's Fourier transform at that single frequency, and its magnitude is the filter's gain
    // there.
    const std::complex<double> step = std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
    std::complex<double> rot(1.0, 0.0), sum(0.0, 0.0);
    for (size_t n = 0; n < impulse.size(); ++n)
    {
        sum += impulse[n] * rot;
        rot *= step;
        if ((n & 1023) == 0)
            rot /= std::abs(rot); // keep the rotator on the unit circle
    }
    // A sum of exactly zero becomes minus infinity, which still compares as below -80 and so lands
    // in the caller's stop band branch.
    return 20.0 * std::log10(std::abs(sum));
}

// Returns the left channel's answer to a unit impulse. The 131072 samples last about 2.7 s at 48
// kHz, which gives low, narrow bells such as the 20 Hz, Q 10 case time to ring out; a tail cut
// short would falsify the measured level.
std::vector<double> engineImpulse(const EqSettings& s, double rate)
{
    UserEq eq;
    eq.redesign(rate, s);
    eq.reset();
    std::vector<double> out(1 << 17);
    for (size_t n = 0; n < out.size(); ++n)
    {
        // Both channels get the same impulse, but only the left one is recorded.
        float l = n == 0 ? 1.0f : 0.0f, r = l;
        eq.process(l, r);
        out[n] = l;
    }
    return out;
}

TEST(EqResponse, MatchesTheEngineWithinFiveHundredthsOfADb)
{
    std::vector<EqSettings> cases(5);
    cases[0].bellGainDb[1] = 6.0f; // bell 2: +6 dB at 1 kHz, Q 1

    cases[1].hpHz = 100.0f; // 48 dB/oct high-pass and a 12 dB/oct low-pass
    cases[1].hpSlope = 2;
    cases[1].lpHz = 8000.0f;
    cases[1].lpSlope = 0;

    cases[2].hpHz = 40.0f; // everything at once
    cases[2].hpSlope = 1;
    cases[2].lpHz = 16000.0f;
    cases[2].lpSlope = 2;
    cases[2].bellHz[0] = 200.0f, cases[2].bellGainDb[0] = -12.0f, cases[2].bellQ[0] = 4.0f;
    cases[2].bellHz[1] = 3000.0f, cases[2].bellGainDb[1] = 9.0f, cases[2].bellQ[1] = 0.5f;
    cases[2].bellHz[2] = 12000.0f, cases[2].bellGainDb[2] = -4.0f, cases[2].bellQ[2] = 2.0f;

    // 30 kHz lies above half of either rate; 0.45 x rate is 21600 Hz at 48 kHz and 19845 Hz at
    // 44.1 kHz, so the drawn curve has to apply the same limit as the engine.
    cases[3].bellHz[0] = 30000.0f, cases[3].bellGainDb[0] = 6.0f; // designed at 0.45 x rate
    cases[3].bellHz[1] = 20.0f, cases[3].bellGainDb[1] = 15.0f, cases[3].bellQ[1] = 10.0f;
    cases[3].lpHz = 1000.0f, cases[3].lpSlope = 1;

    cases[4].hpHz = 450.0f, cases[4].hpSlope = 0; // slopes out of range are clamped like the engine's
    cases[4].lpHz = 2500.0f, cases[4].lpSlope = 7;

    for (const double rate : { 48000.0, 44100.0 })
        for (size_t c = 0; c < cases.size(); ++c)
        {
            const auto impulse = engineImpulse(cases[c], rate);
            for (int j = 0; j <= 40; ++j)
            {
                // 41 points spaced evenly on a log scale: j = 0 gives 20 Hz, j = 20 about 632 Hz
                // and j = 40 gives 20 kHz.
                const double f = 20.0 * std::pow(1000.0, j / 40.0);
                const double heard = measuredDb(impulse, f, rate);
                const double drawn = eqResponseDb(cases[c], rate, f);
                // Deep in a stop band the float rounding between sections
                // sets a floor far below anything the display shows.
                if (heard < -80.0)
                    EXPECT_LT(drawn, -75.0) << "case " << c << " at " << f << " Hz, " << rate;
                else
                    EXPECT_NEAR(drawn, heard, 0.05) << "case " << c << " at " << f << " Hz, " << rate;
            }
        }
}

TEST(EqResponse, KnownPoints)
{
    EqSettings flat;
    // Compared without tolerance: neutral settings must add exactly nothing, not merely a tiny
    // rounding residue.
    EXPECT_EQ(eqResponseDb(flat, 48000.0, 1000.0), 0.0);

    EqSettings bell;
    bell.bellGainDb[1] = 6.0f;
    EXPECT_NEAR(eqResponseDb(bell, 48000.0, 1000.0), 6.0, 1.0e-3);

    EqSettings hp;
    hp.hpHz = 100.0f;
    hp.hpSlope = 2;
    // A Butterworth filter is at half power at its cutoff, 10 * log10(0.5) = -3.01 dB, whatever
    // its slope.
    EXPECT_NEAR(eqResponseDb(hp, 48000.0, 100.0), -3.01, 0.01);
    // Measured an octave apart and well below the cutoff, where the slope has settled; an ideal
    // eighth-order filter falls 48.16 dB between these two points, hence the half dB of room.
    EXPECT_NEAR(eqResponseDb(hp, 48000.0, 50.0) - eqResponseDb(hp, 48000.0, 25.0), 48.0, 0.5);

    // Out-of-range frequencies are evaluated at the nearest legal one.
    EXPECT_EQ(eqResponseDb(bell, 48000.0, 96000.0), eqResponseDb(bell, 48000.0, 24000.0));
    EXPECT_EQ(eqResponseDb(bell, 48000.0, -5.0), eqResponseDb(bell, 48000.0, 1.0));
    // NaN fails ordinary comparisons and can slip through a plain clamp, so it gets its own check.
    EXPECT_TRUE(std::isfinite(eqResponseDb(bell, 48000.0, std::numeric_limits<double>::quiet_NaN())));
}

//==============================================================================
// Records the value changes and gestures of the EQ parameters.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    // Keyed by parameter index. Reading a missing index with [] inserts a zero entry, so tests
    // that expect no event use count() or empty() instead.
    std::map<int, int> changes, begins, ends;
    void parameterValueChanged(int index, float) override { ++changes[index]; }
    void parameterGestureChanged(int index, bool starting) override { ++(starting ? begins : ends)[index]; }
};

// Holds a processor, an overlay on its parameters and a log of what reaches the listeners. The
// member order matters: the overlay is built from the processor's parameters and feed, so the
// processor must be declared first and is destroyed last.
struct EqOverlayTest : ::testing::Test
{
    ZUKProcessor processor;
    EqOverlay overlay { processor.parameters, processor.displayFeed };
    ParameterLog log;
    // Geometry the tests expect at 940 x 300: 0 dB lies at y = 146 and 18 dB spans 134 px, about
    // 7.44 px per dB.
    static constexpr float w = 940.0f, midY = 146.0f, half = 134.0f;

    EqOverlayTest()
    {
        overlay.setSize(940, 300);
        // Listening to the whole parameter list, not just the EQ, lets an empty log prove that
        // nothing else was touched either.
        for (auto* p : processor.getParameters())
            p->addListener(&log);
    }
    // Runs before the members are destroyed, so the log is unhooked while both it and the
    // parameters still exist.
    ~EqOverlayTest() override
    {
        for (auto* p : processor.getParameters())
            p->removeListener(&log);
    }

    juce::RangedAudioParameter* param(const char* id) { return processor.parameters.getParameter(id); }
    float value(const char* id) { return param(id)->convertFrom0to1(param(id)->getValue()); }
    // Goes through the host notification path, so these calls are logged as well; call clearLog()
    // afterwards when counting events.
    void set(const char* id, float v) { param(id)->setValueNotifyingHost(param(id)->convertTo0to1(v)); }
    int index(const char* id) { return param(id)->getParameterIndex(); }
    // Log frequency axis over three decades: 20 Hz maps to 0, 200 Hz to about 313, 1 kHz to about
    // 532 and 20 kHz to 940.
    static float xOf(double f) { return (float) (std::log(f / 20.0) * w / std::log(1000.0)); }
    void clearLog() { log.changes.clear(), log.begins.clear(), log.ends.clear(); }
};

TEST_F(EqOverlayTest, DefaultNodePositions)
{
    // At their end frequencies the two filters would sit at x = 0 and x = 940; their nodes are
    // expected 10 px inside the edges.
    const juce::Point<float> expected[] = {
        { 10.0f, midY }, { xOf(200), midY }, { xOf(1000), midY }, { xOf(5000), midY }, { w - 10.0f, midY }
    };
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR(overlay.getNodePosition(k).x, expected[k].x, 0.01f) << k;
        EXPECT_FLOAT_EQ(overlay.getNodePosition(k).y, expected[k].y) << k;
    }
}

TEST_F(EqOverlayTest, BellNodesFollowTheirGainAndSwitchedOffNodesStayPut)
{
    set("eq1g", 6.0f);
    // 6 dB is a third of the 18 dB span, 44.7 px above the middle line.
    EXPECT_NEAR(overlay.getNodePosition(1).y, midY - 6.0f / 18.0f * half, 1.0e-3f);
    set("eq1on", 0.0f);
    EXPECT_NEAR(overlay.getNodePosition(1).y, midY - 6.0f / 18.0f * half, 1.0e-3f);
    set("eq3g", -15.0f);
    EXPECT_NEAR(overlay.getNodePosition(3).y, midY + 15.0f / 18.0f * half, 1.0e-3f);
    set("eqHp", 250.0f);
    EXPECT_NEAR(overlay.getNodePosition(0).x, xOf(250), 0.05f);
    // A filter has no gain to show, so its node moves sideways only.
    EXPECT_FLOAT_EQ(overlay.getNodePosition(0).y, midY);
}

TEST_F(EqOverlayTest, HitTestingReachesThirteenPixelsAndTheLaterNodeWinsTies)
{
    const auto bell2 = overlay.getNodePosition(2);
    EXPECT_EQ(overlay.getNodeAt(bell2 + juce::Point<float>(13.0f, 0.0f)), 2);
    EXPECT_EQ(overlay.getNodeAt(bell2 + juce::Point<float>(0.0f, -13.01f)), -1);
    EXPECT_EQ(overlay.getNodeAt(bell2 + juce::Point<float>(5.0f, 12.0f)), 2); // exactly 13 away
    EXPECT_TRUE(overlay.hitTest((int) bell2.x, (int) bell2.y));
    // Far from the nodes the overlay reports no hit, so JUCE does not direct the mouse to it
    // there.
    EXPECT_FALSE(overlay.hitTest(470, 40));

    // Bells 1 and 2 on the same spot: bell 2 is picked.
    set("eq1f", value("eq2f"));
    EXPECT_EQ(overlay.getNodeAt(overlay.getNodePosition(2)), 2);
    set("eq1g", 1.0f); // bell 1 now 7.4 px higher
    // This point is 1 px from bell 1 and about 8.4 px from bell 2. Both are within reach, so the
    // nearer node must win; the later one is preferred only on equal distance.
    EXPECT_EQ(overlay.getNodeAt(overlay.getNodePosition(1) + juce::Point<float>(0.0f, -1.0f)), 1);
}

TEST_F(EqOverlayTest, DraggingTheHighPassToTheFarLeftSwitchesItOff)
{
    set("eqHp", 120.0f);
    clearLog();
    const auto start = overlay.getNodePosition(0);
    overlay.mouseDown(mouseAt(overlay, start));
    EXPECT_EQ(overlay.getDragNode(), 0);
    // The press opens gestures for both frequency and slope, although the drag changes only the
    // frequency. Each must be closed again on release, or the host would see an unfinished edit.
    EXPECT_EQ(log.begins[index("eqHp")], 1);
    EXPECT_EQ(log.begins[index("eqHpSlope")], 1);

    overlay.mouseDrag(mouseAt(overlay, { xOf(300), 20.0f }));
    EXPECT_NEAR(value("eqHp"), 300.0f, 0.05f);
    overlay.mouseDrag(mouseAt(overlay, { xOf(2000), 20.0f }));
    // 2 kHz is past the control's upper end, so the value stops at 500 Hz.
    EXPECT_FLOAT_EQ(value("eqHp"), 500.0f);
    // x = 0.2 alone would mean about 20.03 Hz. The exact 20 expected below requires snapping at
    // the edge, because only the end value counts as off.
    overlay.mouseDrag(mouseAt(overlay, { 0.2f, 280.0f }));
    EXPECT_FLOAT_EQ(value("eqHp"), 20.0f);
    EXPECT_EQ(overlay.getReadoutText(0), "High-pass off");
    // The settings handed to the response express "off" as 0 Hz, not as the parameter's 20 Hz.
    EXPECT_EQ(overlay.currentEqSettings().hpHz, 0.0f);
    EXPECT_EQ(value("eqHpSlope"), 1.0f); // dragging never touches the slope

    overlay.mouseUp(mouseAt(overlay, { 0.2f, 280.0f }));
    EXPECT_EQ(overlay.getDragNode(), -1);
    EXPECT_EQ(log.ends[index("eqHp")], 1);
    EXPECT_EQ(log.ends[index("eqHpSlope")], 1);
}

TEST_F(EqOverlayTest, DraggingTheLowPassAndABell)
{
    overlay.mouseDown(mouseAt(overlay, overlay.getNodePosition(4)));
    overlay.mouseDrag(mouseAt(overlay, { xOf(500), 0.0f }));
    EXPECT_FLOAT_EQ(value("eqLp"), 1000.0f);
    // 19950 Hz lies about a third of a pixel from the right edge and must snap to 20 kHz, the
    // low-pass counterpart of the far left.
    overlay.mouseDrag(mouseAt(overlay, { xOf(19950), 0.0f }));
    EXPECT_FLOAT_EQ(value("eqLp"), 20000.0f);
    overlay.mouseDrag(mouseAt(overlay, { xOf(6000), 0.0f }));
    EXPECT_NEAR(value("eqLp"), 6000.0f, 1.0f);
    overlay.mouseUp(mouseAt(overlay, {}));

    overlay.mouseDown(mouseAt(overlay, overlay.getNodePosition(3)));
    overlay.mouseDrag(mouseAt(overlay, { xOf(2000), midY - 6.0f / 18.0f * half }));
    EXPECT_NEAR(value("eq3f"), 2000.0f, 0.5f);
    EXPECT_NEAR(value("eq3g"), 6.0f, 1.0e-4f);
    // 0.3 dB is only 2.2 px below the middle line; the expected value has to come out on the 0.1
    // dB grid.
    overlay.mouseDrag(mouseAt(overlay, { xOf(2000), midY + 0.3f / 18.0f * half }));
    EXPECT_NEAR(value("eq3g"), -0.3f, 1.0e-4f); // 0.1 dB steps
    // y = 0 stands for 146 / 134 * 18 = 19.6 dB and x lies beyond the right edge, so both limits
    // are tested in one move.
    overlay.mouseDrag(mouseAt(overlay, { w + 50.0f, 0.0f }));
    EXPECT_FLOAT_EQ(value("eq3f"), 20000.0f);
    EXPECT_FLOAT_EQ(value("eq3g"), 15.0f); // the display reaches 18, the drag stops at 15
    EXPECT_FLOAT_EQ(value("eq3q"), 1.0f);
    overlay.mouseUp(mouseAt(overlay, {}));
}

TEST_F(EqOverlayTest, AClickBesideTheNodesStartsNoDrag)
{
    clearLog();
    overlay.mouseDown(mouseAt(overlay, { 470.0f, 40.0f }));
    EXPECT_EQ(overlay.getDragNode(), -1);
    // A drag and release without a captured node must be harmless, since the component receives
    // them regardless of what the press hit.
    overlay.mouseDrag(mouseAt(overlay, { 100.0f, 40.0f }));
    overlay.mouseUp(mouseAt(overlay, { 100.0f, 40.0f }));
    EXPECT_TRUE(log.changes.empty());
    EXPECT_TRUE(log.begins.empty());
}

TEST_F(EqOverlayTest, RightOrAltClickTogglesTheSwitchWithoutMoving)
{
    set("eq2g", 4.0f);
    const auto before = overlay.getNodePosition(2);
    clearLog();
    for (const auto mods :
         { juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier) })
    {
        // Read afresh on each pass: the first click flips the switch and the second flips it back,
        // so the test holds for either starting state.
        const bool wasOn = value("eq2on") > 0.5f;
        overlay.mouseDown(mouseAt(overlay, before, mods));
        EXPECT_EQ(overlay.getDragNode(), -1);
        overlay.mouseDrag(mouseAt(overlay, before + juce::Point<float>(80.0f, 40.0f), mods));
        overlay.mouseUp(mouseAt(overlay, before, mods));
        EXPECT_EQ(value("eq2on") > 0.5f, !wasOn);
        EXPECT_EQ(overlay.getNodePosition(2), before);
    }
    EXPECT_EQ(log.changes[index("eq2on")], 2);
    EXPECT_EQ(log.begins[index("eq2on")], 2);
    EXPECT_EQ(log.ends[index("eq2on")], 2);
    // count() rather than [], which would insert the very entry whose absence is being checked.
    EXPECT_EQ(log.changes.count(index("eq2f")), 0u);
    EXPECT_EQ(log.changes.count(index("eq2g")), 0u);
}

TEST_F(EqOverlayTest, DoubleClickResetsTheNodeAndSwitchesItOn)
{
    set("eq1f", 450.0f);
    set("eq1g", -7.5f);
    set("eq1q", 3.0f);
    set("eq1on", 0.0f);
    set("eq2g", 3.0f);
    clearLog();
    overlay.mouseDoubleClick(mouseAt(overlay, overlay.getNodePosition(1), {}, 2));
    EXPECT_NEAR(value("eq1f"), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ(value("eq1g"), 0.0f);
    EXPECT_NEAR(value("eq1q"), 1.0f, 1.0e-4f);
    EXPECT_GT(value("eq1on"), 0.5f);
    // Bell 2 was moved beforehand to show that the reset stays with the node that was clicked.
    EXPECT_FLOAT_EQ(value("eq2g"), 3.0f);
    for (const char* id : { "eq1f", "eq1g", "eq1q", "eq1on" })
    {
        EXPECT_EQ(log.begins[index(id)], 1) << id;
        EXPECT_EQ(log.ends[index(id)], 1) << id;
    }

    set("eqLp", 4000.0f);
    set("eqLpSlope", 2.0f);
    overlay.mouseDoubleClick(mouseAt(overlay, overlay.getNodePosition(4), {}, 2));
    EXPECT_FLOAT_EQ(value("eqLp"), 20000.0f);
    EXPECT_FLOAT_EQ(value("eqLpSlope"), 1.0f);
}

TEST_F(EqOverlayTest, WheelScalesTheBellQAndStepsTheSlopes)
{
    const auto bell = overlay.getNodePosition(1);
    overlay.mouseWheelMove(mouseAt(overlay, bell), wheel(0.5f));
    // The wheel multiplies Q by exp(1.2 * delta), so 0.5 gives exp(0.6) = 1.82 and the opposite
    // movement returns exactly to 1.
    EXPECT_NEAR(value("eq1q"), std::exp(0.6f), 1.0e-3f);
    overlay.mouseWheelMove(mouseAt(overlay, bell), wheel(0.5f, true)); // reversed wheel
    EXPECT_NEAR(value("eq1q"), 1.0f, 1.0e-3f);
    // exp(6) would be about 403 and the next step far below 0.3, so these two land on the ends of
    // the Q range.
    overlay.mouseWheelMove(mouseAt(overlay, bell), wheel(5.0f));
    EXPECT_FLOAT_EQ(value("eq1q"), 10.0f);
    overlay.mouseWheelMove(mouseAt(overlay, bell), wheel(-9.0f));
    EXPECT_FLOAT_EQ(value("eq1q"), 0.3f);

    const auto hp = overlay.getNodePosition(0);
    // For slopes only the direction counts: a delta of 0.1 already moves one whole step, from 1 to
    // 2.
    overlay.mouseWheelMove(mouseAt(overlay, hp), wheel(0.1f));
    EXPECT_EQ(value("eqHpSlope"), 2.0f);
    clearLog();
    // Neither a step beyond the last slope nor a zero delta may open a gesture, so the host gets
    // no empty edit.
    overlay.mouseWheelMove(mouseAt(overlay, hp), wheel(3.0f)); // already 48 dB
    overlay.mouseWheelMove(mouseAt(overlay, hp), wheel(0.0f));
    EXPECT_TRUE(log.changes.empty());
    EXPECT_TRUE(log.begins.empty());
    overlay.mouseWheelMove(mouseAt(overlay, overlay.getNodePosition(4)), wheel(-0.2f));
    EXPECT_EQ(value("eqLpSlope"), 0.0f);
    EXPECT_EQ(log.begins[index("eqLpSlope")], 1);
    EXPECT_EQ(log.ends[index("eqLpSlope")], 1);

    clearLog();
    overlay.mouseWheelMove(mouseAt(overlay, { 470.0f, 40.0f }), wheel(1.0f)); // no node
    EXPECT_TRUE(log.changes.empty());
}

TEST(EqOverlayText, FrequencyTexts)
{
    // The unit is chosen from the unrounded value: 999.99994 is below 1000 and reads "1000 Hz",
    // while 1000 itself reads "1.00 kHz".
    const std::pair<float, const char*> cases[] = {
        { 1500.0f, "1.50 kHz" },   { 999.6f, "1000 Hz" },     { 80.0f, "80 Hz" }, { 1000.0f, "1.00 kHz" },
        { 999.99994f, "1000 Hz" }, { 20000.0f, "20.00 kHz" }, { 20.4f, "20 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqOverlay::frequencyText(c.first), c.second) << c.first;
}

TEST_F(EqOverlayTest, ReadoutTexts)
{
    EXPECT_EQ(overlay.getReadoutText(0), "High-pass off");
    EXPECT_EQ(overlay.getReadoutText(4), "Low-pass off");
    EXPECT_EQ(overlay.getReadoutText(1), "200 Hz   0.0 dB   Q 1.00");

    set("eqHp", 120.0f);
    set("eqHpSlope", 2.0f);
    EXPECT_EQ(overlay.getReadoutText(0), "High-pass 120 Hz   48 dB/oct");
    set("eqHpOn", 0.0f);
    // Switching the filter off hides its frequency and adds the "(off)" suffix. At the end
    // frequency, as in the first checks, the suffix is absent because the switch itself is still
    // on.
    EXPECT_EQ(overlay.getReadoutText(0), "High-pass off  (off)");

    set("eqLp", 1500.0f);
    set("eqLpSlope", 0.0f);
    EXPECT_EQ(overlay.getReadoutText(4), "Low-pass 1.50 kHz   12 dB/oct");

    // The text expected below is "1000 Hz" and not "1.00 kHz", so the converted value lies a hair
    // under 1000.
    param("eq2f")->setValueNotifyingHost(0.5f); // the middle of the frequency control
    set("eq2g", 6.0f);
    set("eq2q", 2.5f);
    EXPECT_EQ(overlay.getReadoutText(2), "1000 Hz   +6.0 dB   Q 2.50");
    set("eq3g", -3.5f);
    set("eq3on", 0.0f);
    // Unlike the filters, a bell that is switched off keeps showing its numbers.
    EXPECT_EQ(overlay.getReadoutText(3), "5.00 kHz   -3.5 dB   Q 1.00  (off)");
}

TEST_F(EqOverlayTest, HoverFollowsThePointer)
{
    overlay.mouseMove(mouseAt(overlay, overlay.getNodePosition(3)));
    EXPECT_EQ(overlay.getHoverNode(), 3);
    overlay.mouseMove(mouseAt(overlay, { 470.0f, 40.0f }));
    EXPECT_EQ(overlay.getHoverNode(), -1);
    overlay.mouseMove(mouseAt(overlay, overlay.getNodePosition(0)));
    overlay.mouseExit(mouseAt(overlay, { -5.0f, -5.0f }));
    EXPECT_EQ(overlay.getHoverNode(), -1);
}

// Paints the overlay on opaque black and counts pixels matching `match`.
int countPainted(EqOverlay& overlay, std::function<bool(juce::Colour)> match)
{
    juce::Image image(juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    overlay.paint(g);
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Pixels within 12 px of a node are left out, so the markers themselves cannot be
            // mistaken for curve or tint.
            bool nearNode = false;
            for (int k = 0; k < EqOverlay::numNodes; ++k)
                nearNode |= overlay.getNodePosition(k).getDistanceFrom({ (float) x, (float) y }) < 12.0f;
            if (!nearNode && match(image.getPixelAt(x, y)))
                ++count;
        }
    return count;
}

TEST_F(EqOverlayTest, InactiveEqDrawsOnlyAFaintLineWhileAnActiveBellIsTintedAndStrong)
{
    const auto strongAccent = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 90 && c.getBlue() < 50; };
    const auto faintAccent = [](juce::Colour c)
    { return c.getRed() > 30 && c.getRed() < 110 && c.getGreen() < 40 && c.getBlue() < 20; };
    const auto purpleTint = [](juce::Colour c) { // bell 1 at alpha 0x47 over black
        return c.getBlue() > 50 && c.getBlue() < 90 && c.getRed() > 35 && c.getRed() < 65 && c.getGreen() < 40;
    };

    EXPECT_EQ(countPainted(overlay, strongAccent), 0);
    // Some 825 of the 940 columns remain once the node surroundings are skipped, so 800 demands a
    // nearly unbroken line.
    EXPECT_GT(countPainted(overlay, faintAccent), 800); // flat 1-px line across the width
    EXPECT_EQ(countPainted(overlay, purpleTint), 0);

    set("eq1g", 6.0f);
    EXPECT_GT(countPainted(overlay, strongAccent), 900); // 2 px thick
    EXPECT_GT(countPainted(overlay, purpleTint), 1000);

    set("eq1on", 0.0f); // switched off: no longer in effect, nothing tinted
    EXPECT_EQ(countPainted(overlay, purpleTint), 0);
    EXPECT_EQ(countPainted(overlay, strongAccent), 0);
}

TEST(EqOverlayPaint, AnySizePaintsWithoutError)
{
    // Processor and overlay are shared by the whole loop, so each drag's parameter changes carry
    // over into the next size.
    ZUKProcessor processor;
    EqOverlay overlay(processor.parameters, processor.displayFeed);
    processor.parameters.getParameter("eq1g")->setValueNotifyingHost(0.8f);
    processor.parameters.getParameter("eqHp")->setValueNotifyingHost(0.5f);
    for (const auto size : { juce::Point<int>(0, 0), { 1, 1 }, { 3, 3 }, { 8, 300 }, { 940, 5 }, { 940, 300 } })
    {
        SCOPED_TRACE(juce::String(size.x) + " x " + juce::String(size.y));
        overlay.setSize(size.x, size.y);
        overlay.mouseMove(mouseAt(overlay, overlay.getNodePosition(1)));
        overlay.mouseDown(mouseAt(overlay, overlay.getNodePosition(1)));
        EXPECT_GE(overlay.getDragNode(), 0); // some node sits under the pointer however small the view
        overlay.mouseDrag(mouseAt(overlay, { 1.0f, 1.0f }));

        // Painted with the read-out showing.
        painttest::expectCleanPaint(size, [&](juce::Graphics& g) { overlay.paint(g); });

        // Ends the drag before the next resize, so that each size starts with a fresh press.
        overlay.mouseUp(mouseAt(overlay, {}));
        EXPECT_EQ(overlay.getDragNode(), -1);
    }
}
} // namespace
