/*
 * Draws an equaliser's response with five draggable nodes over a display and turns mouse actions
 * into parameter changes. The parameters hold the state: mouse handlers write to them inside
 * change gestures, and painting reads them back through currentEqSettings(), while a timer
 * repaints for changes made elsewhere. EqResponse designs the filters once and is then evaluated
 * at many frequencies, for each element's area and for the total curve. Nodes 0 to 4 index the
 * switches, labels and colours alike, with 0 and 4 for the two pass filters and 1 to 3 for the
 * bells, whose arrays use node - 1. Painting and hit testing share getNodePosition(), so a node is
 * grabbed where it is drawn.
 */
#include "EqOverlay.h"
#include "DisplayLayout.h"
#include "EqMapping.h"
#include "ZukTheme.h"

#include <cmath>

namespace
{
// Exact comparison is meant here: only a section that passes its input through unchanged may be
// left out of the response.
bool isIdentity(const BiquadCoeffs& c) noexcept
{
    return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
}

// A pass filter counts as in use when its frequency is above zero, a bell when its gain is more
// than 0.001 dB from flat. This is separate from the on/off switch, which isSwitchedOn() reads.
bool nodeIsActive(const EqSettings& s, int node) noexcept
{
    if (node == 0)
        return s.hpHz > 0.0f;
    if (node == 4)
        return s.lpHz > 0.0f;
    return std::abs(s.bellGainDb[node - 1]) > 0.001f;
}

// Only element `node` in effect, the rest at their neutral defaults.
EqSettings singleElement(const EqSettings& s, int node) noexcept
{
    // The result depends on a default EqSettings being neutral; a new field with any other default
    // would show up in every element's area.
    EqSettings one;
    one.hpSlope = s.hpSlope;
    one.lpSlope = s.lpSlope;
    if (node == 0)
        one.hpHz = s.hpHz;
    else if (node == 4)
        one.lpHz = s.lpHz;
    else
    {
        const int b = node - 1;
        one.bellHz[b] = s.bellHz[b];
        one.bellGainDb[b] = s.bellGainDb[b];
        one.bellQ[b] = s.bellQ[b];
    }
    return one;
}

// Segments of the drawn curves: one every 3 px, at least 2.
int curveSegments(float w) noexcept
{
    // A 600 px width gives 200 segments. The minimum of 2 also keeps the divisions by n valid for
    // a view without width.
    const int n = (int) (w / 3.0f);
    return n < 3 ? 2 : n;
}

// The frequency of point j of n + 1 spread logarithmically from 20 Hz to 20 kHz.
double curveFrequency(int j, int n) noexcept { return 20.0 * std::pow(1000.0, (double) j / n); }

const char* slopeText(int slope) noexcept { return slope <= 0 ? "12" : (slope == 1 ? "24" : "48"); }
} // namespace

//==============================================================================
EqResponse::EqResponse(const EqSettings& settings, double rate) : sampleRate(rate)
{
    // The engine's own design, so the drawing matches what is heard.
    UserEq eq;
    eq.redesign(rate, settings);
    for (int i = 0; i < UserEq::numSections; ++i)
    {
        // Neutral sections add 0 dB, so leaving them out saves work at each evaluated frequency
        // without changing the sum.
        const auto& c = eq.section(i).getCoeffs();
        if (!isIdentity(c))
            sections[count++] = c;
    }
}

// Evaluates each section on the unit circle and adds the results in decibels, since sections in
// series multiply their gains.
double EqResponse::db(double f) const noexcept
{
    // A non-finite frequency becomes 1 Hz, and anything above half the sample rate is held there,
    // so the right end of the curve goes flat at low rates. The inner jmax keeps the upper limit
    // from falling below the lower one.
    const double fe = juce::jlimit(1.0, juce::jmax(1.0, sampleRate / 2.0), std::isfinite(f) ? f : 1.0);
    const double w = juce::MathConstants<double>::twoPi * fe / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);

    double total = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& c = sections[i];
        // Real and imaginary parts of numerator and denominator. The imaginary parts carry the
        // opposite sign to z^-1 = cos w - i sin w, which makes no difference once they are
        // squared.
        const double nr = c.b0 + c.b1 * c1 + c.b2 * c2;
        const double ni = c.b1 * s1 + c.b2 * s2;
        const double dr = 1.0 + c.a1 * c1 + c.a2 * c2;
        const double di = c.a1 * s1 + c.a2 * s2;
        const double num = nr * nr + ni * ni;
        // Both floors keep the logarithm and the division finite: a perfect notch gives -300 dB
        // instead of minus infinity.
        const double den = juce::jmax(1.0e-30, dr * dr + di * di);
        total += 10.0 * std::log10(juce::jmax(1.0e-30, num / den));
    }
    return total;
}

// Designs the whole equaliser for a single frequency. For a curve, build one EqResponse and call
// db() repeatedly, as the paint functions do.
double eqResponseDb(const EqSettings& settings, double sampleRate, double f)
{
    return EqResponse(settings, sampleRate).db(f);
}

//==============================================================================
EqOverlay::EqOverlay(juce::AudioProcessorValueTreeState& tree, const DisplayFeed& f) : feed(f)
{
    // Every ID must exist in the tree: the pointers are used later without a null check, and
    // jassert only reports a missing one in debug builds.
    auto find = [&tree](const juce::String& id)
    {
        auto* param = tree.getParameter(id);
        jassert(param != nullptr);
        return param;
    };

    hpFreqParam = find("eqHp");
    lpFreqParam = find("eqLp");
    hpSlopeParam = find("eqHpSlope");
    lpSlopeParam = find("eqLpSlope");
    for (int b = 0; b < 3; ++b)
    {
        // Band numbers in the IDs start at 1, so b = 0 reads "eq1f", "eq1g", "eq1q" and "eq1on".
        // The switch goes to index b + 1 because switchParams is indexed by node.
        const auto prefix = "eq" + juce::String(b + 1);
        bellFreqParams[b] = find(prefix + "f");
        bellGainParams[b] = find(prefix + "g");
        bellQParams[b] = find(prefix + "q");
        switchParams[b + 1] = find(prefix + "on");
    }
    switchParams[0] = find("eqHpOn");
    switchParams[4] = find("eqLpOn");

    // About 30 checks a second.
    startTimer(33);
}

EqOverlay::~EqOverlay() { stopTimer(); }

void EqOverlay::timerCallback()
{
    // Host automation and the rate reach the overlay here; the mouse
    // repaints on its own.
    std::array<double, 18> values {};
    size_t i = 0;
    for (auto* p : { hpFreqParam, hpSlopeParam, lpFreqParam, lpSlopeParam })
        values[i++] = p->getValue();
    for (int b = 0; b < 3; ++b)
    {
        values[i++] = bellFreqParams[b]->getValue();
        values[i++] = bellGainParams[b]->getValue();
        values[i++] = bellQParams[b]->getValue();
    }
    for (auto* p : switchParams)
        values[i++] = p->getValue();
    values[i] = sampleRate();
    if (values != drawnValues)
    {
        drawnValues = values;
        repaint();
    }
}

// Parameters store a normalised 0 to 1 value; this and setValue() convert to and from the
// parameter's own units, so the rest of the class can work in hertz, decibels and Q.
float EqOverlay::valueOf(juce::RangedAudioParameter* p) const { return p->convertFrom0to1(p->getValue()); }

void EqOverlay::setValue(juce::RangedAudioParameter* p, float value)
{
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

// Fills out with the parameters a node controls and returns how many there are. mouseDown() and
// mouseUp() both rely on it, so that the gestures opened are the ones closed; an unknown node
// gives 0 and leaves out untouched.
int EqOverlay::nodeParameters(int node, juce::RangedAudioParameter* out[3]) const
{
    if (node == 0)
    {
        out[0] = hpFreqParam;
        out[1] = hpSlopeParam;
        return 2;
    }
    if (node == 4)
    {
        out[0] = lpFreqParam;
        out[1] = lpSlopeParam;
        return 2;
    }
    if (node >= 1 && node <= 3)
    {
        out[0] = bellFreqParams[node - 1];
        out[1] = bellGainParams[node - 1];
        out[2] = bellQParams[node - 1];
        return 3;
    }
    return 0;
}

bool EqOverlay::isSwitchedOn(int node) const { return switchParams[node]->getValue() > 0.5f; }

double EqOverlay::sampleRate() const
{
    const double rate = feed.sampleRate();
    // The fallback keeps the filter design and the division in EqResponse::db() away from a zero,
    // negative or non-finite rate.
    return std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
}

EqSettings EqOverlay::currentEqSettings() const
{
    EqParameterValues v;
    v.hp = valueOf(hpFreqParam);
    v.hpOn = valueOf(switchParams[0]);
    v.hpSlope = valueOf(hpSlopeParam);
    v.lp = valueOf(lpFreqParam);
    v.lpOn = valueOf(switchParams[4]);
    v.lpSlope = valueOf(lpSlopeParam);
    for (int b = 0; b < 3; ++b)
    {
        v.bellFreq[b] = valueOf(bellFreqParams[b]);
        v.bellGain[b] = valueOf(bellGainParams[b]);
        v.bellQ[b] = valueOf(bellQParams[b]);
        v.bellOn[b] = valueOf(switchParams[b + 1]);
    }
    return makeEqSettings(v);
}

//==============================================================================
EqOverlay::Geometry EqOverlay::geometry() const noexcept
{
    // For a height of 200 the plot starts at 12 and is 168 high, so midY is 96 and half is 84.
    const auto plot = DisplayLayout::plotFor(getHeight());
    Geometry g;
    g.w = (float) getWidth();
    g.h = (float) getHeight();
    g.top = plot.top;
    g.plotHeight = plot.height;
    g.midY = plot.top + plot.height / 2.0f;
    g.half = plot.height / 2.0f;
    return g;
}

float EqOverlay::Geometry::xFor(double f) const noexcept { return DisplayLayout::xForFrequency(f, w); }

float EqOverlay::Geometry::yFor(double gainDb) const noexcept
{
    // The vertical axis spans 18 dB each way, and curves beyond that run along the plot's edge.
    // With midY 96 and half 84, +9 dB lands at 54; a non-finite gain is put on the middle line.
    const double g = std::isfinite(gainDb) ? juce::jlimit(-18.0, 18.0, gainDb) : 0.0;
    return midY - (float) (g / 18.0) * half;
}

juce::Point<float> EqOverlay::getNodePosition(int node) const
{
    const auto geo = geometry();
    float f = 0.0f;
    // The pass filters have no gain, so their nodes stay on the middle line.
    float y = geo.midY;
    if (node == 0)
        f = valueOf(hpFreqParam);
    else if (node == 4)
        f = valueOf(lpFreqParam);
    else
    {
        f = valueOf(bellFreqParams[node - 1]);
        y = geo.yFor(valueOf(bellGainParams[node - 1]));
    }
    float x = geo.xFor(f);
    // Keeps a node 10 px from the sides so that its disc, at most 9 px in radius, stays whole and
    // can be grabbed at 20 Hz or 20 kHz.
    x = x < 10.0f ? 10.0f : juce::jmin(x, geo.w - 10.0f);
    return { x, y };
}

int EqOverlay::getNodeAt(juce::Point<float> p) const
{
    int best = -1;
    float bestD2 = 0.0f;
    for (int k = 0; k < numNodes; ++k)
    {
        const auto n = getNodePosition(k);
        const float d2 = (n.x - p.x) * (n.x - p.x) + (n.y - p.y) * (n.y - p.y);
        // 169 is 13 squared: the grab radius is 13 px, wider than the drawn disc. Letting the
        // later node win matches paintNodes(), where it lies on top.
        if (d2 <= 169.0f && (best < 0 || d2 <= bestD2)) // a later node wins a tie
        {
            best = k;
            bestD2 = d2;
        }
    }
    return best;
}

// Only the nodes take the mouse; anywhere else the component counts as not hit, and events go to
// what lies beneath.
bool EqOverlay::hitTest(int x, int y) { return getNodeAt({ (float) x, (float) y }) >= 0; }

juce::String EqOverlay::frequencyText(float hz)
{
    if (hz >= 1000.0f)
        return juce::String(hz / 1000.0f, 2) + " kHz";
    return juce::String(juce::roundToInt(hz)) + " Hz";
}

juce::String EqOverlay::getReadoutText(int node) const
{
    const auto s = currentEqSettings();
    juce::String text;
    if (node == 0 || node == 4)
    {
        const bool high = node == 0;
        const float hz = high ? s.hpHz : s.lpHz;
        const auto name = juce::String(high ? "High-pass" : "Low-pass");
        if (hz > 0.0f)
            text = name + " " + frequencyText(hz) + "   " + slopeText(high ? s.hpSlope : s.lpSlope) + " dB/oct";
        else
            text = name + " off";
    }
    else
    {
        const int b = node - 1;
        // The gain is read from the parameter itself, as getNodePosition() does, so the text
        // agrees with the node's height.
        const float gain = valueOf(bellGainParams[b]);
        text = frequencyText(s.bellHz[b]) + "   " + (gain > 0.0f ? "+" : "") + juce::String(gain, 1) + " dB   Q "
            + juce::String(s.bellQ[b], 2);
    }
    if (!isSwitchedOn(node))
        text += "  (off)";
    return text;
}

//==============================================================================
void EqOverlay::paint(juce::Graphics& g)
{
    const auto geo = geometry();
    juce::Path clip;
    clip.addRoundedRectangle(0.0f, 0.0f, geo.w, geo.h, DisplayLayout::cornerSize);
    g.reduceClipRegion(clip);

    const auto settings = currentEqSettings();
    const double rate = sampleRate();

    bool active[numNodes];
    bool anyActive = false;
    // The | in |= does not short-circuit, so active is filled for every node even after the first
    // one in use is found.
    for (int k = 0; k < numNodes; ++k)
        anyActive |= (active[k] = nodeIsActive(settings, k));

    if (anyActive)
        paintZeroLine(g, geo);
    paintElementAreas(g, geo, settings, rate, active);
    paintTotalCurve(g, geo, settings, rate, anyActive);
    paintNodes(g, active);
    paintReadout(g, geo);
}

void EqOverlay::paintZeroLine(juce::Graphics& g, const Geometry& geo) const
{
    g.setColour(dimTextColour.withAlpha((juce::uint8) 0x59));
    // Rounding y to a whole unit keeps the line from being smeared over two pixel rows at a scale
    // of 1.
    g.fillRect(0.0f, (float) juce::roundToInt(geo.midY), geo.w, 1.0f);
}

void EqOverlay::paintElementAreas(juce::Graphics& g, const Geometry& geo, const EqSettings& settings, double rate,
                                  const bool* active) const
{
    const int n = curveSegments(geo.w);
    for (int k = 0; k < numNodes; ++k)
    {
        if (!active[k] || !isSwitchedOn(k))
            continue; // a switched-off element is drawn fully transparent
        const EqResponse one(singleElement(settings, k), rate);
        juce::Path area;
        // A path point takes three floats, a marker and two coordinates. The n + 1 curve points,
        // the two ends on the middle line and the closing marker fit in this space.
        area.preallocateSpace(3 * (n + 4));
        // Starting and ending on the 0 dB line makes the filled shape lie between that line and
        // the curve, above it for a boost and below it for a cut.
        area.startNewSubPath(0.0f, geo.midY);
        for (int j = 0; j <= n; ++j)
            area.lineTo((float) j * geo.w / (float) n, geo.yFor(one.db(curveFrequency(j, n))));
        area.lineTo(geo.w, geo.midY);
        area.closeSubPath();
        const bool bell = k >= 1 && k <= 3;
        g.setColour(bandColour(k).withAlpha((juce::uint8)(bell ? 0x47 : 0x24)));
        g.fillPath(area);
    }
}

void EqOverlay::paintTotalCurve(juce::Graphics& g, const Geometry& geo, const EqSettings& settings, double rate,
                                bool anyActive) const
{
    const int n = curveSegments(geo.w);
    // Built once outside the loop, because designing the filters costs far more than evaluating
    // them at a point.
    const EqResponse total(settings, rate);
    juce::Path line;
    line.preallocateSpace(3 * (n + 2));
    for (int j = 0; j <= n; ++j)
    {
        const float x = (float) j * geo.w / (float) n;
        const float y = geo.yFor(total.db(curveFrequency(j, n)));
        if (j == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }
    g.setColour(accentColour.withAlpha((juce::uint8)(anyActive ? 0xF2 : 0x59)));
    g.strokePath(
        line, juce::PathStrokeType(anyActive ? 2.0f : 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void EqOverlay::paintNodes(juce::Graphics& g, const bool* active) const
{
    // Each node's disc, ring and label before the next node: a later node covers an earlier one.
    static const char* const labels[numNodes] = { "HP", "1", "2", "3", "LP" };
    g.setFont(juce::Font(9.5f, juce::Font::bold));
    for (int k = 0; k < numNodes; ++k)
    {
        const auto pos = getNodePosition(k);
        // The radius grows for the node under the mouse or being dragged, while the ring's width
        // shows whether the element is in use and its colour whether it is switched on.
        const float r = (k == dragNode || k == hoverNode) ? 9.0f : 7.0f;
        const bool on = isSwitchedOn(k);
        g.setColour(windowColour);
        g.fillEllipse(pos.x - r, pos.y - r, 2.0f * r, 2.0f * r);
        g.setColour(on ? bandColour(k) : offRingColour);
        g.drawEllipse(pos.x - r, pos.y - r, 2.0f * r, 2.0f * r, active[k] ? 2.4f : 1.4f);
        g.setColour(on ? brightTextColour : dimTextColour);
        g.drawText(labels[k], juce::Rectangle<float>(pos.x - r, pos.y - 6.0f, 2.0f * r, 12.0f),
                   juce::Justification::centred, false);
    }
}

void EqOverlay::paintReadout(juce::Graphics& g, const Geometry& geo) const
{
    // The dragged node goes first, since the pointer may have left it or crossed another while its
    // values are changing.
    const int shown = dragNode >= 0 ? dragNode : hoverNode;
    if (shown < 0 || shown >= numNodes)
        return;

    const auto pos = getNodePosition(shown);
    const auto text = getReadoutText(shown);
    const juce::Font font(12.0f, juce::Font::plain);
    const float boxWidth = font.getStringWidthFloat(text) + 14.0f;
    const float boxHeight = 20.0f;
    float boxY = pos.y - 36.0f;
    // The box normally sits above the node and moves below when it would rise past the plot's top:
    // with top 12, a node at y = 40 gives 4, so the box goes to 54.
    if (geo.top > boxY)
        boxY = pos.y + 14.0f;
    float boxX = pos.x - boxWidth / 2.0f;
    boxX = boxX < 0.0f ? 0.0f : juce::jmin(boxX, geo.w - boxWidth);

    g.setColour(panelColour.withAlpha((juce::uint8) 0xE6));
    g.fillRoundedRectangle(boxX, boxY, boxWidth, boxHeight, 5.0f);
    g.setColour(brightTextColour);
    g.setFont(font);
    g.drawText(text, juce::Rectangle<float>(boxX, boxY, boxWidth, boxHeight), juce::Justification::centred, false);
}

//==============================================================================
void EqOverlay::mouseMove(const juce::MouseEvent& e)
{
    const int k = getNodeAt(e.position);
    if (k != hoverNode)
    {
        hoverNode = k;
        repaint();
    }
}

void EqOverlay::mouseExit(const juce::MouseEvent&)
{
    if (hoverNode != -1)
    {
        hoverNode = -1;
        repaint();
    }
}

void EqOverlay::mouseDown(const juce::MouseEvent& e)
{
    // A down without the up of an earlier drag must not leave its gestures open.
    if (dragNode >= 0)
        mouseUp(e);

    const int k = getNodeAt(e.position);
    // A right click or Alt-click toggles the element as a complete gesture of its own and returns
    // with dragNode still -1, so moving the mouse afterwards changes nothing.
    if (k >= 0 && (e.mods.isRightButtonDown() || e.mods.isAltDown()))
    {
        auto* p = switchParams[k];
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->getValue() > 0.5f ? 0.0f : 1.0f);
        p->endChangeGesture();
        repaint();
        return;
    }

    dragNode = k;
    if (k >= 0)
    {
        // Opens a gesture for each of the node's parameters, even those a drag leaves alone, and
        // mouseUp() closes the same set. Hosts use the pair to treat the whole drag as one edit.
        juce::RangedAudioParameter* params[3] {};
        const int count = nodeParameters(k, params);
        for (int i = 0; i < count; ++i)
            params[i]->beginChangeGesture();
    }
    repaint();
}

void EqOverlay::mouseDrag(const juce::MouseEvent& e)
{
    const int k = dragNode;
    const auto geo = geometry();
    if (k < 0 || geo.w <= 0.0f)
        return;

    const float px = e.position.x;
    const float py = e.position.y;
    // The inverse of xForFrequency(): the middle of the view gives about 632 Hz, and positions
    // beyond the sides are held at 20 Hz or 20 kHz.
    const float f = juce::jlimit(20.0f, 20000.0f, (float) (20.0 * std::pow(1000.0, (double) px / geo.w)));

    // The last bit of travel snaps to the end of the range, which a pixel position might otherwise
    // just miss. The high-pass stays within 20 to 500 Hz and the low-pass within 1 to 20 kHz.
    if (k == 0)
        setValue(hpFreqParam, f <= 20.5f ? 20.0f : (f > 500.0f ? 500.0f : f));
    else if (k == 4)
        setValue(lpFreqParam, f >= 19900.0f ? 20000.0f : (f < 1000.0f ? 1000.0f : f));
    else
    {
        setValue(bellFreqParams[k - 1], f);
        if (geo.half > 0.0f)
        {
            // Scaling by 180 before rounding and dividing by 10 afterwards gives steps of 0.1 dB
            // on the 18 dB axis. Halfway up gives 90, so 9.0 dB; the top edge gives 18, which is
            // then limited to 15.
            const float gain = (float) juce::roundToInt((geo.midY - py) / geo.half * 180.0f) / 10.0f;
            setValue(bellGainParams[k - 1], juce::jlimit(-15.0f, 15.0f, gain));
        }
    }
    repaint();
}

void EqOverlay::mouseUp(const juce::MouseEvent&)
{
    // Without this check, a release after a click that started no drag would have no node to look
    // up.
    if (dragNode >= 0)
    {
        juce::RangedAudioParameter* params[3] {};
        const int count = nodeParameters(dragNode, params);
        for (int i = 0; i < count; ++i)
            params[i]->endChangeGesture();
    }
    dragNode = -1;
    repaint();
}

void EqOverlay::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int k = getNodeAt(e.position);
    if (k < 0)
        return;

    juce::RangedAudioParameter* params[3] {};
    const int count = nodeParameters(k, params);
    for (int i = 0; i < count; ++i)
    {
        params[i]->beginChangeGesture();
        params[i]->setValueNotifyingHost(params[i]->getDefaultValue());
        params[i]->endChangeGesture();
    }
    // A reset also switches the element on, so the restored defaults take effect even if it was
    // off before.
    auto* on = switchParams[k];
    on->beginChangeGesture();
    on->setValueNotifyingHost(1.0f);
    on->endChangeGesture();
    repaint();
}

void EqOverlay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int k = getNodeAt(e.position);
    if (k < 0)
        return;
    // Undoes the system's reversed scrolling, so the same wheel movement has the same effect under
    // either setting.
    const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;

    if (k >= 1 && k <= 3)
    {
        auto* q = bellQParams[k - 1];
        // Scaling by an exponential makes equal movements up and down cancel out: dy = 0.5
        // multiplies Q by about 1.82 and -0.5 divides it by the same. A NaN passes through jlimit,
        // hence the check that follows.
        const float next = juce::jlimit(0.3f, 10.0f, valueOf(q) * std::exp(dy * 1.2f));
        if (!std::isfinite(next))
            return;
        q->beginChangeGesture();
        setValue(q, next);
        q->endChangeGesture();
    }
    else
    {
        auto* slope = k == 0 ? hpSlopeParam : lpSlopeParam;
        const int index = (int) std::nearbyint(valueOf(slope));
        // Only the direction counts here, so each event moves the slope by one step however large
        // its delta is.
        const int step = dy > 0.0f ? 1 : (dy < 0.0f ? -1 : 0);
        const int next = juce::jlimit(0, 2, index + step);
        // At either end of the range nothing changes, so no empty gesture is sent to the host.
        if (next == index)
            return;
        slope->beginChangeGesture();
        setValue(slope, (float) next);
        slope->endChangeGesture();
    }
    repaint();
}
