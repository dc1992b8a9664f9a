/*
 * Paints panels, buttons and sliders in the theme colours. Buttons whose component ID is "mode"
 * get a pill shape, while other text buttons fall through to the JUCE base classes. A knob is
 * painted from back to front: a kept picture of shadow and track, the value arc, a kept picture of
 * the body, then the pointer. The kept pictures live in one map shared by the sliders that use
 * this object, so painting a knob can change its state.
 */
#include "ZukLook.h"
#include "LabelImages.h"
#include <cmath>

using namespace juce;

void drawPanel(Graphics& g, Rectangle<float> area)
{
    g.setGradientFill(ColourGradient(panelColour.brighter(0.1f), 0.0f, area.getY(), panelColour.darker(0.1f), 0.0f,
                                     area.getBottom(), false));
    g.fillRoundedRectangle(area, 10.0f);

    // Faint highlight along the top edge, fading into the border colour.
    g.setGradientFill(ColourGradient(Colours::white.withAlpha((uint8) 23), 0.0f, area.getY(),
                                     borderColour.withAlpha((uint8) 230), 0.0f, area.getY() + 40.0f, false));
    // The 1 px line is centred half a pixel inside the area, so at scale 1 it covers whole pixels
    // when the area has whole coordinates. An area under 1 px wide or high gives a size of 0, not
    // a negative one.
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, jmax(0.0f, area.getWidth() - 1.0f),
                           jmax(0.0f, area.getHeight() - 1.0f), 10.0f, 1.0f);
}

ZukLook::ZukLook()
{
    setColour(Slider::textBoxTextColourId, valueTextColour);
    // Fully transparent, here and for the background below: the value text stands directly on
    // whatever is behind the slider.
    setColour(Slider::textBoxOutlineColourId, Colour(0x00000000u));
    setColour(Slider::textBoxBackgroundColourId, Colour(0x00000000u));
    setColour(Slider::textBoxHighlightColourId, dimTextColour.withAlpha((uint8) 0x66));
    setColour(Slider::rotarySliderOutlineColourId, trackColour);
    // Linear sliders read this ID too, so setting it on a single slider recolours its fill
    // whatever its style.
    setColour(Slider::rotarySliderFillColourId, accentColour);
    setColour(TextEditor::backgroundColourId, panelColour);
    setColour(TextEditor::textColourId, brightTextColour);
    setColour(TextEditor::outlineColourId, borderColour);
    setColour(CaretComponent::caretColourId, brightTextColour);
}

static bool isModeButton(const Component& c) { return c.getComponentID() == "mode"; }

void ZukLook::drawButtonBackground(Graphics& g, Button& button, const Colour& backgroundColour, bool highlighted,
                                   bool down)
{
    if (!isModeButton(button))
    {
        LookAndFeel_V4::drawButtonBackground(g, button, backgroundColour, highlighted, down);
        return;
    }

    // One pixel less than the button, because the pill is drawn from 0.5. A 60 x 24 button gives w
    // = 59, h = 23 and r = 11.5, half the height, which makes the ends full half circles.
    const float w = jmax(0.0f, (float) button.getWidth() - 1.0f);
    const float h = jmax(0.0f, (float) button.getHeight() - 1.0f);
    const float r = h / 2.0f;
    const bool on = button.getToggleState();

    if (on)
    {
        // A faint glow that reaches 1.5 px past the pill on each side. With h = 23 it is 26 high
        // and its radius is 13, so its ends stay round as well. It must come before the body,
        // which covers its middle.
        g.setColour(accentColour.withAlpha((uint8) 36));
        g.fillRoundedRectangle(-1.0f, -1.0f, jmax(0.0f, w + 3.0f), jmax(0.0f, h + 3.0f), r + 1.5f);
    }

    // Pressed wins over highlighted: a held button uses the plain knob colour at its top and so
    // looks sunken.
    const float k = down ? 0.0f : (highlighted ? 0.35f : 0.2f);
    g.setGradientFill(
        ColourGradient(knobColour.brighter(k), 0.0f, 0.5f, panelColour.darker(0.3f), 0.0f, h + 0.5f, false));
    g.fillRoundedRectangle(0.5f, 0.5f, w, h, r);

    if (on)
        g.setColour(accentColour);
    else
        g.setColour(highlighted ? dimTextColour : borderColour);
    g.drawRoundedRectangle(0.5f, 0.5f, w, h, r, on ? 1.3f : 1.0f);
}

void ZukLook::drawButtonText(Graphics& g, TextButton& button, bool highlighted, bool down)
{
    if (!isModeButton(button))
    {
        LookAndFeel_V2::drawButtonText(g, button, highlighted, down);
        return;
    }

    const bool on = button.getToggleState();
    const auto area = Rectangle<float>(0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
    // The caption is first tried as an image. A result above zero ends the method; otherwise the
    // caption is drawn as upper-case text below.
    if (drawLabelImage(g, button.getButtonText(), area, 11.0f, false, on ? 1.0f : 0.6f, button.getPosition().toFloat())
        > 0.0f)
        return;

    g.setColour(on ? brightTextColour : dimTextColour);
    g.setFont(Font(13.0f, Font::bold));
    g.drawText(button.getButtonText().toUpperCase(), area, Justification::centred, true);
}

void ZukLook::drawToggleButton(Graphics& g, ToggleButton& button, bool, bool)
{
    const float w = (float) button.getWidth();
    const float h = (float) button.getHeight();
    // This is the top edge of the 11 px ring, not its centre. For h = 20 it is 4.5, so ring and
    // dot share the centre (7.5, 10): the dot is 5 px wide and starts 3 px further in on both
    // axes.
    const float cy = h / 2.0f - 5.5f;
    const bool on = button.getToggleState();

    g.setColour(on ? accentColour : dimTextColour);
    g.drawEllipse(2.0f, cy, 11.0f, 11.0f, 1.3f);
    if (on)
        g.fillEllipse(5.0f, cy + 3.0f, 5.0f, 5.0f);

    g.setColour(on ? brightTextColour : dimTextColour);
    g.setFont(Font(11.0f, Font::plain));
    g.drawText(button.getButtonText(), Rectangle<float>(19.0f, 0.0f, jmax(0.0f, w - 19.0f), h),
               Justification::centredLeft, true);
}

// Proportion of the slider's length where the value 0 sits, for ranges that cross zero.
static double zeroProportion(Slider& slider)
{
    // The slider maps the value itself, so a skewed range is respected. An even range from -6 to
    // 12 gives 6 / 18, or one third.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        return slider.valueToProportionOfLength(0.0);
    // Ranges that touch zero or lie wholly on one side of it fill from their minimum.
    return 0.0;
}

void ZukLook::drawLinearSlider(Graphics& g, int x, int y, int width, int height, float, float, float,
                               Slider::SliderStyle style, Slider& slider)
{
    const Colour fill = slider.findColour(Slider::rotarySliderFillColourId);
    const bool enabled = slider.isEnabled();
    // The positions JUCE passes in are ignored. Track, fill and thumb are all derived from the
    // proportion and the insets below, so they agree with each other at both ends.
    const float p = (float) slider.valueToProportionOfLength(slider.getValue());
    const float p0 = (float) zeroProportion(slider);
    Point<float> thumb;

    if (style == Slider::LinearVertical)
    {
        const float cx = (float) x + (float) width / 2.0f;
        const float top = (float) y + 9.0f;
        const float bottom = (float) (y + height) - 9.0f;
        const float L = bottom - top;
        g.setColour(trackColour);
        g.fillRoundedRectangle(cx - 2.0f, top, 4.0f, L, 2.0f);
        // Screen y grows downwards, so a larger value is subtracted from the bottom. With y = 0
        // and height = 118 the track runs from 9 to 109; p = 0.75 and p0 = 0.5 give v = 34 and vz
        // = 59, a fill 25 px high. Values below zero put v under vz, which jmin and abs turn back
        // into a valid rectangle.
        const float v = bottom - L * p, vz = bottom - L * p0;
        g.setColour(fill.withAlpha((uint8) (enabled ? 255 : 76)));
        g.fillRoundedRectangle(cx - 2.0f, jmin(v, vz), 4.0f, std::abs(vz - v), 2.0f);
        thumb = { cx, v };
    }
    else
    {
        // Every style other than LinearVertical lands here. The inset equals the thumb's radius,
        // so at either end the thumb's disc just touches the edge of the given area.
        const float cy = (float) y + (float) height / 2.0f;
        const float left = (float) x + 7.0f;
        const float right = (float) (x + width) - 7.0f;
        const float L = right - left;
        g.setColour(trackColour);
        g.fillRoundedRectangle(left, cy - 2.0f, L, 4.0f, 2.0f);
        const float v = left + L * p, vz = left + L * p0;
        g.setColour(fill.withAlpha((uint8) (enabled ? 255 : 76)));
        g.fillRoundedRectangle(jmin(v, vz), cy - 2.0f, std::abs(vz - v), 4.0f, 2.0f);
        thumb = { v, cy };
    }

    const auto thumbArea = Rectangle<float>(thumb.x - 7.0f, thumb.y - 7.0f, 14.0f, 14.0f);
    g.setColour(knobColour.brighter(0.2f));
    g.fillEllipse(thumbArea);
    g.setColour(enabled ? fill : dimTextColour.withAlpha((uint8) 128));
    g.drawEllipse(thumbArea, 1.5f);
}

void ZukLook::drawRotarySlider(Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                               float endAngle, Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const float wi = jmax(0.0f, (float) width - 8.0f);
    const float hi = jmax(0.0f, (float) height - 8.0f);
    // The largest square inside the area less a 4 px margin, centred by the offsets below. An area
    // under 8 px gives size 0 instead of a negative radius.
    const float size = jmin(wi, hi);
    const float R = size / 2.0f;
    const float left = (float) x + 4.0f + wi / 2.0f - R;
    const float top = (float) y + 4.0f + hi / 2.0f - R;
    const float cx = left + R, cy = top + R;

    const Colour fill = slider.findColour(Slider::rotarySliderFillColourId);
    // Line widths follow the knob's size down to a floor. At size 72, t is 3.96, T is 5.94 and the
    // body is 56.16 wide; below a size of about 45 the 2.5 px minimum takes over.
    const float t = jmax(2.5f, 0.055f * size);
    const float T = 1.5f * t;
    const float arcRadius = R - t / 2.0f;
    // Angles are in radians, clockwise from the top, as addCentredArc() takes them.
    const float toAngle = startAngle + sliderPos * (endAngle - startAngle);

    const float bodyLeft = left + 2.0f * t, bodyTop = top + 2.0f * t;
    const float bodySize = jmax(0.0f, size - 4.0f * t);
    const float R2 = bodySize / 2.0f;
    const float bx = bodyLeft + R2, by = bodyTop + R2;
    const auto body = Rectangle<float>(bodyLeft, bodyTop, bodySize, bodySize);

    const PathStrokeType::JointStyle curved = PathStrokeType::curved;
    const PathStrokeType::EndCapStyle rounded = PathStrokeType::rounded;

    // The knob's own coordinates are its slider's, whose parent's origin sits
    // on the device pixel grid; knobs at the same offset from the grid, of
    // one size, look the same.
    const auto sliderOrigin = slider.getPosition().toFloat();
    const float d = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The fraction of a device pixel at which the slider starts. At scale 1.5, positions 13 and 15
    // give 19.5 and 22.5, both 0.5, and can share a picture; position 14 gives 21.0 and needs its
    // own.
    const auto gridOffset = [d](float v) { return v * d - std::floor(v * d); };
    // Whatever changes the kept pictures must be part of this key. Value, enabled state and fill
    // colour are absent, so the two layer callbacks must not use them. The cleanup below reads the
    // scale as element 8, so the order of the fields matters too.
    const KnobKey key { x,
                        y,
                        width,
                        height,
                        slider.getWidth(),
                        slider.getHeight(),
                        startAngle,
                        endAngle,
                        d,
                        gridOffset(sliderOrigin.x),
                        gridOffset(sliderOrigin.y) };
    auto found = knobPictures.find(key);
    if (found == knobPictures.end())
    {
        // Pictures for another scale belong to a size the window no longer
        // has. At one scale every knob may sit at its own offset from the
        // pixel grid: room for all of them, so none is redrawn every paint.
        for (auto it = knobPictures.begin(); it != knobPictures.end();)
            it = std::get<8>(it->first) != d ? knobPictures.erase(it) : std::next(it);
        // Reached only on a miss and before the new entry is added, so the reference taken below
        // stays valid. Emptying the whole map costs one redraw of each knob still in use.
        if (knobPictures.size() >= 64)
            knobPictures.clear();
        found = knobPictures.emplace(key, KnobPictures {}).first;
    }
    auto& pictures = found->second;
    // All the knob draws: the ring with its stroke, the shadow below the body.
    const auto knobArea =
        Rectangle<float>(left, top, size, size)
            .getUnion(Rectangle<float>(bodyLeft - 4.0f, bodyTop - 4.0f, bodySize + 8.0f, bodySize + 13.0f))
            .expanded(T + 2.0f)
            .getSmallestIntegerContainer();

    // The value arc is painted between this layer and the one above it, so the three steps cannot
    // be reordered: the body has to cover the inner edge of whatever lies below.
    pictures.under.draw(
        g, knobArea, 0,
        [&](Graphics& layer)
        {
            // Drop shadow: three stacked ellipses shifted down.
            for (int n = 3; n >= 1; --n)
            {
                // The largest ellipse, n = 3, has e = 3.6 and ends 8.1 px below the body, within
                // the 9 px that knobArea allows. A bigger shadow needs a bigger area there.
                const float e = 1.2f * (float) n;
                const float s = jmax(0.0f, bodySize + 2.0f * e);
                layer.setColour(Colours::black.withAlpha((uint8) 41));
                layer.fillEllipse(bodyLeft - e, bodyTop - e + (float) n + 1.5f, s, s);
            }

            Path track;
            track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
            layer.setColour(Colours::black.withAlpha((uint8) 140));
            // The track on top is 1.6 px narrower, which leaves a dark rim of 0.8 px on each side.
            layer.strokePath(track, PathStrokeType(T + 1.6f, curved, rounded));
            layer.setColour(trackColour.darker(0.35f));
            layer.strokePath(track, PathStrokeType(T, curved, rounded));
        },
        sliderOrigin);

    // The arc starts where the value 0 sits. With a range from -12 to 12 that is the middle of the
    // travel, and negative values draw the arc backwards from there.
    const float origin = startAngle + (endAngle - startAngle) * (float) zeroProportion(slider);
    // About one degree. The rounded caps would show even a shorter arc as a dot at the origin.
    if (std::abs(toAngle - origin) > 0.02f)
    {
        Path arc;
        arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, origin, toAngle, true);
        g.setColour(fill.withAlpha((uint8) (enabled ? 255 : 76)));
        g.strokePath(arc, PathStrokeType(0.82f * T, curved, rounded));
        g.setColour(Colours::white.withAlpha((uint8) (enabled ? 46 : 13)));
        g.strokePath(arc, PathStrokeType(0.28f * T, curved, rounded));
    }

    pictures.over.draw(
        g, knobArea, 0,
        [&](Graphics& layer)
        {
            // A radial gradient whose centre lies up and to the left of the body's, so the light
            // seems to come from there.
            layer.setGradientFill(ColourGradient(knobColour.brighter(0.35f), bodyLeft + R2 / 2.0f, bodyTop + 0.3f * R2,
                                                 windowColour, bodyLeft + bodySize, bodyTop + bodySize, true));
            layer.fillEllipse(body);

            // Grip ticks around the rim, brighter on the lower half.
            const int N = R2 > 20.0f ? 44 : 30;
            for (int i = 0; i < N; ++i)
            {
                // Angle 0 is the top tick. With 44 ticks, i = 22 is the bottom one, where c is -1
                // and the brighter alpha applies.
                const float a = MathConstants<float>::twoPi * (float) i / (float) N;
                const float s = std::sin(a), c = std::cos(a);
                layer.setColour(Colours::white.withAlpha((uint8) (c < 0.0f ? 36 : 18)));
                layer.drawLine(bx + s * 0.88f * R2, by - c * 0.88f * R2, bx + s * 0.99f * R2, by - c * 0.99f * R2,
                               1.0f);
            }

            // The inset leaves a cap of radius 0.74 * R2, clear of the ticks, which start at 0.88
            // * R2.
            const float k = 0.26f * R2;
            const float capLeft = bodyLeft + k, capTop = bodyTop + k;
            const float capSize = jmax(0.0f, bodySize - 2.0f * k);
            layer.setGradientFill(ColourGradient(knobColour.brighter(0.2f), capLeft, capTop, knobColour.darker(0.5f),
                                                 capLeft + capSize, capTop + capSize, false));
            layer.fillEllipse(capLeft, capTop, capSize, capSize);
            layer.setColour(Colours::black.withAlpha((uint8) 128));
            layer.drawEllipse(capLeft, capTop, capSize, capSize, 1.0f);
            layer.setColour(Colours::white.withAlpha((uint8) 15));
            const float inner = jmax(0.0f, capSize - 2.0f);
            layer.drawEllipse(capLeft + 1.0f, capTop + 1.0f, inner, inner, 1.0f);

            layer.setColour(Colours::black.withAlpha((uint8) 153));
            layer.drawEllipse(body, 1.2f);
        },
        sliderOrigin);

    // The pointer turns with the value, so it is drawn directly on every paint and after the body,
    // which would hide it. At angle 0 it points straight up, from 0.42 to 0.93 of the body's
    // radius.
    const float ps = std::sin(toAngle) * R2, pc = std::cos(toAngle) * R2;
    const Point<float> p1(bx + 0.42f * ps, by - 0.42f * pc);
    const Point<float> p2(bx + 0.93f * ps, by - 0.93f * pc);
    const float pw = jmax(2.6f, 0.11f * R2);
    g.setColour(fill.withAlpha((uint8) (enabled ? 71 : 20)));
    // A wide, faint line first, as a halo around the solid pointer.
    g.drawLine(Line<float>(p1, p2), 2.2f * pw);
    Path pointer;
    pointer.startNewSubPath(p1);
    pointer.lineTo(p2);
    g.setColour(enabled ? fill : fill.withAlpha((uint8) 102));
    g.strokePath(pointer, PathStrokeType(pw, curved, rounded));
}

Label* ZukLook::createSliderTextBox(Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    label->setJustificationType(Justification::centred);
    // A text box 76 px wide still gets the small font; from 77 px on it gets the larger one.
    label->setFont(Font(slider.getTextBoxWidth() > 76 ? 13.0f : 11.0f, Font::plain));
    return label;
}

Slider::SliderLayout ZukLook::getSliderLayout(Slider& slider)
{
    // The text box keeps the place JUCE gives it; only the slider's own area is replaced. Both
    // replacements start at y = 0 and leave out the text box's height at the bottom, so they suit
    // a box below the slider. Only the horizontal case tests for that.
    auto layout = LookAndFeel_V2::getSliderLayout(slider);
    if (slider.getSliderStyle() == Slider::LinearVertical)
        layout.sliderBounds = Rectangle<int>(0, 0, slider.getWidth(), slider.getHeight() - slider.getTextBoxHeight());
    // The small horizontal sliders (value below) would lose a thumb radius
    // at each end to JUCE's indent on top of the track's own inset.
    else if (slider.getSliderStyle() == Slider::LinearHorizontal
             && slider.getTextBoxPosition() == Slider::TextBoxBelow)
        layout.sliderBounds = Rectangle<int>(0, 0, slider.getWidth(), slider.getHeight() - slider.getTextBoxHeight());
    return layout;
}
