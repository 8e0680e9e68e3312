/*
 * Draws the knobs, switches, buttons, progress bars and background grain of a JUCE window, and
 * supplies its fonts from two typefaces held in memory. The constructor loads the typefaces and
 * renders the grain once; the drawing methods then read them. Sizes come from static functions of
 * plain numbers or rectangles, so layout can use the same figures without a Graphics. Painting a
 * switch also moves it: each paint advances a position kept in the button's properties and
 * requests another until the thumb arrives.
 */
#include "ui/KestrelboxLookAndFeel.h"
#include "ui/Palette.h"

#include <KestrelboxFonts.h>

#include <cmath>

KestrelboxLookAndFeel::KestrelboxLookAndFeel()
{
    regularTypeface = juce::Typeface::createSystemTypefaceFor (KestrelboxFonts::RajdhaniRegular_ttf, (size_t) KestrelboxFonts::RajdhaniRegular_ttfSize);
    boldTypeface = juce::Typeface::createSystemTypefaceFor (KestrelboxFonts::RajdhaniBold_ttf, (size_t) KestrelboxFonts::RajdhaniBold_ttfSize);

    setColour (juce::ResizableWindow::backgroundColourId, Palette::bgDark);
    setColour (juce::Label::textColourId, Palette::textBright);
    setColour (juce::TextButton::buttonColourId, Palette::panelBg);
    setColour (juce::TextButton::textColourOffId, Palette::textBright);

    // A faint white grain with a cross-hatch on every fourth diagonal; the fixed seed makes it
    // the same on every run.
    noiseTexture = juce::Image (juce::Image::ARGB, 256, 256, true);
    juce::Random random (42);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const float r = random.nextFloat();
            // x - y is negative below the main diagonal, but the remainder is still 0 exactly at
            // multiples of four, so both diagonal directions match. 256 is a multiple of four too,
            // so the hatch runs on unbroken from tile to tile.
            const float base = ((x + y) % 4 == 0 || (x - y) % 4 == 0) ? 0.03f : 0.0f;
            noiseTexture.setPixelAt (x, y, juce::Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, base + 0.06f * r));
        }
}

KestrelboxLookAndFeel::~KestrelboxLookAndFeel() = default;

// The bold flag alone decides: a font looked up here gets one of these two faces whatever typeface
// name it carries.
juce::Typeface::Ptr KestrelboxLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return font.isBold() ? boldTypeface : regularTypeface;
}

juce::Font KestrelboxLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The size for the button's height, made smaller where the button is too narrow to hold
    // the text whole (the drawing insets it by up to 0.6 of the font's height on each side),
    // so that a label is never squeezed or cut; the header sizes its buttons to need neither.
    float height = textButtonFontHeight (buttonHeight);
    if (button.getButtonText().isNotEmpty() && button.getWidth() > 0)
    {
        const float textWidth = getPlainFont (height).getStringWidthFloat (button.getButtonText());
        const float room = (float) button.getWidth() - 2.0f * std::round (height * 0.6f);
        // Solves for the height at which text, insets and 2 px for rounding fill the width. A
        // button 60 wide and 30 tall starts at 16; text 55 wide exceeds the room of 60 - 20 = 40,
        // so the height becomes floor (16 * 60 / 76.2) = 12. At the 8 px floor a long text may
        // still not fit.
        if (textWidth > room)
            height = juce::jmax (8.0f, std::floor (height * (float) button.getWidth() / (textWidth + 1.2f * height + 2.0f)));
    }
    return getPlainFont (height);
}

juce::Font KestrelboxLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The stock size (16 px, less in a list under 19 px) up to a 32 px list, and a text
    // button's size in taller ones.
    const float height = (float) box.getHeight();
    // The 0.85 cap wins in short lists: 16 px tall gives 13.6, 24 gives 16, and 40 gives 20.
    return getPlainFont (juce::jmin (height * 0.85f, juce::jmax (16.0f, textButtonFontHeight (box.getHeight()))));
}

juce::Font KestrelboxLookAndFeel::getBoldFont (float height) const
{
    return juce::Font (boldTypeface).withHeight (height);
}

juce::Font KestrelboxLookAndFeel::getPlainFont (float height) const
{
    return juce::Font (regularTypeface).withHeight (height);
}

void KestrelboxLookAndFeel::drawBackgroundTexture (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // Whole tiles are drawn, so the last row and column can run past the area's bottom and right
    // edges; a caller that needs a sharp edge must clip first. An empty area draws nothing.
    for (int y = area.getY(); y < area.getBottom(); y += noiseTexture.getHeight())
        for (int x = area.getX(); x < area.getRight(); x += noiseTexture.getWidth())
            g.drawImageAt (noiseTexture, x, y, false);
}

void KestrelboxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                  bool isHighlighted, bool isDown)
{
    // The half-pixel inset centres the 1 px outline on the outermost pixels, so it stays sharp and
    // inside the bounds.
    auto box = button.getLocalBounds().toFloat().reduced (0.5f);
    box.setSize (juce::jmax (0.0f, box.getWidth()), juce::jmax (0.0f, box.getHeight()));

    auto base = backgroundColour;
    if (isDown)
        base = base.brighter (0.2f);
    else if (isHighlighted)
        base = base.brighter (0.1f);

    g.setGradientFill (juce::ColourGradient (base.brighter (0.05f), 0.0f, box.getY(), base.darker (0.1f), 0.0f, box.getBottom(), false));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (Palette::borderBlue.withAlpha (isHighlighted ? 0.8f : 0.5f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
}

// Covers a quarter of the remaining distance each step, so the thumb slows as it arrives: from 0
// to 1 it goes 0.25, 0.4375, 0.578 and so on. Within 0.01 it snaps to the target, here on the 17th
// step, which returns false and ends the repaints.
bool KestrelboxLookAndFeel::stepSwitchAnimation (double& p, double target)
{
    p += (target - p) * 0.25;
    if (std::abs (p - target) < 0.01)
        p = target;
    return std::abs (p - target) > 0.005;
}

// A NaN or infinite scale counts as 1, tested before the clamp because comparisons with NaN are
// false. Scale 1.5 gives 60 x 30, 0.5 is raised from 20 x 10 to 36 x 18, and finite scales above 8
// stop at 320 x 160.
juce::Point<int> KestrelboxLookAndFeel::switchSize (float scale)
{
    const float s = std::isfinite (scale) ? juce::jlimit (0.0f, 8.0f, scale) : 1.0f;
    return { juce::jmax (36, juce::roundToInt (40.0f * s)), juce::jmax (18, juce::roundToInt (20.0f * s)) };
}

// Bounds of 40 x 20 leave 38 x 18 inside; the height is the smaller of 18 and 38 / 2 = 19, so the
// track is 36 x 18. Bounds of 2 px or less either way give an empty track.
juce::Rectangle<float> KestrelboxLookAndFeel::switchTrack (juce::Rectangle<int> bounds)
{
    const auto inner = bounds.toFloat().reduced (1.0f);
    const float th = juce::jmax (0.0f, juce::jmin (inner.getHeight(), inner.getWidth() / 2.0f));
    return juce::Rectangle<float> (2.0f * th, th).withCentre (inner.getCentre());
}

void KestrelboxLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    // The whole of the bounds: a switch grows with its panel (a fixed size read as a speck on a
    // large window). Off, it keeps an opaque outline and a grey thumb on the left, both bright
    // enough on the panels' backgrounds to be told from on (green, thumb on the right) at a glance.
    const auto track = switchTrack (button.getLocalBounds());
    if (track.isEmpty())
        return;
    const float th = track.getHeight();
    const float tw = track.getWidth();
    const float r = th / 2.0f;

    const double target = button.getToggleState() ? 1.0 : 0.0;
    auto& props = button.getProperties();
    // A switch painted for the first time has no stored position and starts at its target, so it
    // does not slide on opening.
    double p = props.contains ("animPos") ? (double) props["animPos"] : target;
    const bool moreFrames = stepSwitchAnimation (p, target);
    props.set ("animPos", p);
    // The next paint takes the next step, so the speed follows the paint rate; a paint for another
    // reason, such as hovering, advances it as well.
    if (moreFrames)
        button.repaint();

    const auto pf = (float) p;
    const float tr = 0.36f * th;
    const float thumbX = track.getX() + r + pf * (tw - 2.0f * r);
    const float thumbY = track.getY() + r;
    const float line = juce::jmax (1.0f, 0.08f * th);

    if (pf > 0.01f)
        for (int i = 0; i < 3; ++i)
        {
            const float u = 0.5f * (float) i;
            // The three rings reach 1, 0.75 and 0 px beyond the track, faintest outermost, so the
            // glow stays inside the pixel switchTrack leaves free.
            const float e = juce::jmin (1.0f, 1.5f * (1.0f - u));
            g.setColour (Palette::accentGreen.withAlpha ((0.04f + 0.1f * u * u) * pf));
            g.fillRoundedRectangle (track.expanded (e), r + e);
        }

    auto trackColour = Palette::borderBlue.interpolatedWith (Palette::accentGreen.withMultipliedBrightness (0.45f), pf);
    if (isHighlighted)
        trackColour = trackColour.brighter (0.15f);
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, r);

    g.setColour (Palette::switchOff.interpolatedWith (Palette::accentGreen, pf));
    // Inset by half its thickness, so that the line's outer edge falls on the track's edge instead
    // of spilling over it.
    g.drawRoundedRectangle (track.reduced (line / 2.0f), r - line / 2.0f, line);

    if (pf > 0.01f)
        for (int i = 0; i < 3; ++i)
        {
            const float u = 0.5f * (float) i;
            const float radius = (1.4f - 0.4f * u) * tr;
            g.setColour (Palette::accentGreen.withAlpha ((0.05f + 0.12f * u * u) * pf));
            g.fillEllipse (thumbX - radius, thumbY - radius, 2.0f * radius, 2.0f * radius);
        }

    g.setGradientFill (juce::ColourGradient (Palette::switchOff.brighter (0.3f).interpolatedWith (Palette::accentGreen.brighter (0.3f), pf), thumbX, thumbY - tr,
                                             Palette::switchOff.darker (0.2f).interpolatedWith (Palette::accentGreen.darker (0.2f), pf), thumbX, thumbY + tr, false));
    g.fillEllipse (thumbX - tr, thumbY - tr, 2.0f * tr, 2.0f * tr);

    const float hr = 0.4f * tr;
    g.setColour (juce::Colours::white.withAlpha (0.15f + 0.15f * pf));
    g.fillEllipse (thumbX - hr, thumbY - 0.6f * tr - 0.3f * hr, 2.0f * hr, 1.2f * hr);
}

// At 60 px s is 1: the margin is 6 and the radius 24. The lower limits keep small knobs legible:
// at 30 px the arc is held at 1.5 instead of 1.25 and the margin at 4 instead of 3, leaving a
// radius of 11. Below 8 px the radius is 0, never negative.
KestrelboxLookAndFeel::KnobGeometry KestrelboxLookAndFeel::knobGeometry (int width, int height)
{
    KnobGeometry k {};
    k.s = (float) juce::jmin (width, height) / 60.0f;
    k.m = juce::jmax (6.0f * k.s, 4.0f);
    const float boxW = juce::jmax (0.0f, (float) width - 2.0f * k.m);
    const float boxH = juce::jmax (0.0f, (float) height - 2.0f * k.m);
    k.radius = juce::jmin (boxW, boxH) / 2.0f;
    k.arcWidth = juce::jmax (2.5f * k.s, 1.5f);
    k.glowWidth = juce::jmax (10.0f * k.s, 3.0f);
    k.fineWidth = juce::jmax (1.2f * k.s, 0.8f);
    k.pointerWidth = juce::jmax (2.0f * k.s, 1.2f);
    return k;
}

// A slider without the property gets the orange palette, as does any other spelling, "Dark"
// included. The colours are listed in the order of KnobPalette's fields, so the two must change
// together.
KestrelboxLookAndFeel::KnobPalette KestrelboxLookAndFeel::paletteFor (const juce::Slider& slider)
{
    if (slider.getProperties()["knobType"].toString() == "dark")
        return { juce::Colour (0xff4488ff), juce::Colour (0xff1a2a44), juce::Colour (0xff3a3a4a), juce::Colour (0xff1a1a2a),
                 juce::Colour (0xff555566), juce::Colour (0x33aabbff), juce::Colour (0xff66aaff) };
    return { juce::Colour (0xffff8833), juce::Colour (0xff2a1a0a), juce::Colour (0xff5a4a3a), juce::Colour (0xff2a1a0a),
             juce::Colour (0xff886644), juce::Colour (0x44ffcc88), juce::Colour (0xffffaa44) };
}

// Paints back to front, so the numbered order matters. The origin x, y enters only through the
// box; the shapes are placed from its centre. On a 60 px knob R is 24, C 17.28 and P 12.96.
void KestrelboxLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto k = knobGeometry (width, height);
    const auto palette = paletteFor (slider);

    auto box = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (k.m);
    box.setSize (juce::jmax (0.0f, box.getWidth()), juce::jmax (0.0f, box.getHeight()));
    const float R = k.radius;
    const float cx = box.getCentreX(), cy = box.getCentreY();
    const float C = 0.72f * R;
    const float P = 0.75f * C;
    const float v = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto stroke = [] (float w) { return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
    const auto arc = [&] (float from, float to)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, R - 1.0f, R - 1.0f, 0.0f, from, to, true);
        return p;
    };

    // 1. drop shadow, 2. track
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (cx - C + 1.0f, cy - C + 2.0f, 2.0f * C, 2.0f * C);
    g.setColour (palette.track);
    g.strokePath (arc (rotaryStartAngle, rotaryEndAngle), stroke (k.arcWidth));

    // 3. value arc with its glow
    if (sliderPos > 0.01f)
    {
        const auto valueArc = arc (rotaryStartAngle, v);
        for (int i = 0; i < 8; ++i)
        {
            // From a wide faint stroke to a narrow stronger one: on a 60 px knob, 10 px at alpha
            // 0.03 down to 3 px at 0.38. The strokes overlap, so the light builds up towards the
            // arc.
            const float t = (float) i / 7.0f;
            g.setColour (palette.arc.withAlpha (0.03f + 0.35f * t * t));
            g.strokePath (valueArc, stroke ((1.0f - 0.7f * t) * k.glowWidth));
        }
        g.setColour (palette.arc);
        g.strokePath (valueArc, stroke (k.arcWidth));
        g.setColour (palette.arc.brighter (0.6f).withAlpha (0.5f));
        g.strokePath (valueArc, stroke (k.fineWidth));
    }

    // 4. body, 5. rim, 6. inner shade, 7. highlight
    g.setGradientFill (juce::ColourGradient (palette.bodyTop, cx, cy - 0.5f * C, palette.bodyBottom, cx, cy + C, true));
    g.fillEllipse (cx - C, cy - C, 2.0f * C, 2.0f * C);
    g.setColour (palette.rim.withAlpha (0.6f));
    g.drawEllipse (cx - C, cy - C, 2.0f * C, 2.0f * C, k.fineWidth);

    const float I = 0.85f * C;
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.15f), cx, cy - 0.3f * I, juce::Colours::transparentBlack, cx, cy + I, true));
    g.fillEllipse (cx - I, cy - I, 2.0f * I, 2.0f * I);

    // The highlight spans from 0.68 C to 0.02 C above the centre, so the light stays on the upper
    // half.
    const float K = cy - 0.35f * C, L = 0.55f * C;
    g.setGradientFill (juce::ColourGradient (palette.highlight, cx, K - 0.5f * L, juce::Colours::transparentBlack, cx, K + L, true));
    g.fillEllipse (cx - L, K - 0.6f * L, 2.0f * L, 1.2f * L);

    // 8. pointer glow, 9. pointer, 10. pointer core
    const auto transform = juce::AffineTransform::rotation (v).translated (cx, cy);
    const float E = k.pointerWidth;
    for (int i = 0; i < 4; ++i)
    {
        const float u = (float) i / 3.0f;
        const float w = (2.0f - 1.5f * u) * E;
        juce::Path glow;
        glow.addRoundedRectangle (-w, -P, 2.0f * w, 0.55f * P, w / 2.0f);
        g.setColour (palette.pointer.withAlpha (0.02f + 0.15f * u * u));
        g.fillPath (glow, transform);
    }
    juce::Path pointer;
    pointer.addRoundedRectangle (-E / 2.0f, -P, E, 0.55f * P, E / 2.0f);
    g.setColour (palette.pointer);
    g.fillPath (pointer, transform);
    juce::Path core;
    core.addRoundedRectangle (-0.3f * E, -P, 0.6f * E, 0.5f * P, 0.3f * E);
    g.setColour (palette.pointer.brighter (0.7f).withAlpha (0.6f));
    g.fillPath (core, transform);

    // 11. centre cap
    const float Q = 0.18f * C;
    g.setGradientFill (juce::ColourGradient (palette.rim.brighter (0.3f), cx, cy - Q, palette.bodyBottom, cx, cy + Q, false));
    g.fillEllipse (cx - Q, cy - Q, 2.0f * Q, 2.0f * Q);
}

void KestrelboxLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                             double progress, const juce::String& textToShow)
{
    // The stock drawing is given no text, otherwise its own letters would show beneath the ones
    // drawn below.
    juce::LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, {});
    if (textToShow.isEmpty())
        return;

    // Over the green fill and the dark track alike: bright letters with a dark outline.
    const auto font = getBoldFont ((float) height * 0.7f);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, textToShow, 0.0f, 0.0f, (float) width, (float) height, juce::Justification::centred, 1);
    juce::Path outline;
    glyphs.createPath (outline);
    g.setColour (Palette::bgDark);
    // The stroke lies half inside the letters and the fill that follows covers that half, so the
    // order matters: on a 20 px bar 2.4 px are stroked and 1.2 stay visible round each letter.
    g.strokePath (outline, juce::PathStrokeType (juce::jmax (2.0f, (float) height * 0.12f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    g.setColour (Palette::textBright);
    g.fillPath (outline);
}
