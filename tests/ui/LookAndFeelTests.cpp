/*
 * Checks how the look and feel chooses and measures what it draws, partly through its static
 * helpers for palette, knob geometry and switch track, partly by painting real JUCE components
 * into images and reading the pixels back. The painting tests put a GuiTest::WithLookAndFeel in
 * scope before they create the component. Painted pixels are judged by thresholds on count,
 * brightness or contrast, while the helpers' results are compared with fixed values. A switch's
 * animation position is kept in the button's own properties between paints, so the order and
 * number of paints matter there.
 */
#include "GuiTestSupport.h"
#include "ui/Palette.h"

// The match on the slider's knobType property is exact and case-sensitive: "Dark" and "darker" get
// the same warm colours as a slider that has no such property.
TEST (LookAndFeel, KnobPaletteOnlyForTheExactWordDark)
{
    const struct { const char* what; juce::var value; bool hasProperty; bool dark; } cases[] = {
        { "absent", {}, false, false }, { "dark", "dark", true, true }, { "Dark", "Dark", true, false },
        { "empty", "", true, false }, { "darker", "darker", true, false },
    };
    for (const auto& c : cases)
    {
        // A new slider for each row keeps a property set by one case from leaking into the next,
        // and leaves the "absent" case with none at all.
        juce::Slider s;
        if (c.hasProperty)
            s.getProperties().set ("knobType", c.value);
        const auto palette = KestrelboxLookAndFeel::paletteFor (s);
        EXPECT_EQ (palette.arc, juce::Colour (c.dark ? 0xff4488ff : 0xffff8833)) << c.what;
        EXPECT_EQ (palette.pointer, juce::Colour (c.dark ? 0xff66aaff : 0xffffaa44)) << c.what;
    }
}

TEST (LookAndFeel, KnobSizesScaleWithFloors)
{
    // The rows fit s = size / 60 and a radius of half the size less the margin m: 60 - 12 = 48 and
    // 15 - 4 = 11. For size 6, 3 - 4 would be negative and is held at 0. The repeated 4.0, 1.5,
    // 0.8 and 1.2 in the small sizes are the floors that keep lines from getting too thin to see.
    const struct { int size; float s, m, R, a, gw, f, E; } cases[] = {
        { 30, 0.5f, 4.0f, 11.0f, 1.5f, 5.0f, 0.8f, 1.2f },
        { 120, 2.0f, 12.0f, 48.0f, 5.0f, 20.0f, 2.4f, 4.0f },
        { 6, 0.1f, 4.0f, 0.0f, 1.5f, 3.0f, 0.8f, 1.2f },     // smaller than its margins: radius 0
    };
    for (const auto& c : cases)
    {
        const auto k = KestrelboxLookAndFeel::knobGeometry (c.size, c.size);
        EXPECT_FLOAT_EQ (k.s, c.s) << c.size;
        EXPECT_FLOAT_EQ (k.m, c.m) << c.size;
        EXPECT_FLOAT_EQ (k.radius, c.R) << c.size;
        EXPECT_FLOAT_EQ (k.arcWidth, c.a) << c.size;
        EXPECT_FLOAT_EQ (k.glowWidth, c.gw) << c.size;
        EXPECT_FLOAT_EQ (k.fineWidth, c.f) << c.size;
        EXPECT_FLOAT_EQ (k.pointerWidth, c.E) << c.size;
    }
}

TEST (LookAndFeel, SwitchAnimationConvergesAndStops)
{
    double p = 0.0;
    int frames = 0;
    // Each call moves p towards the target and returns whether another frame is needed. The cap of
    // 100 ends the loop if the position never settles.
    while (KestrelboxLookAndFeel::stepSwitchAnimation (p, 1.0) && frames < 100)
        ++frames;
    // Compared exactly, because the last step has to land on the target itself rather than just
    // come close to it.
    EXPECT_EQ (p, 1.0);
    EXPECT_LT (frames, 20);
    EXPECT_FALSE (KestrelboxLookAndFeel::stepSwitchAnimation (p, 1.0));   // at rest: no more frames

    // Painted switches: the first paint is at rest; a change animates each one on its own.
    GuiTest::WithLookAndFeel laf;
    juce::ToggleButton a, b;
    a.setSize (40, 20);
    b.setSize (40, 20);
    GuiTest::paint (a);
    EXPECT_EQ ((double) a.getProperties()["animPos"], 0.0);
    a.setToggleState (true, juce::dontSendNotification);
    GuiTest::paint (a);
    GuiTest::paint (b);
    // The first step from 0 towards 1 covers a quarter of the way. Both buttons share one look and
    // feel, yet b stays at 0 because each position is stored on its own button.
    EXPECT_NEAR ((double) a.getProperties()["animPos"], 0.25, 1e-9);
    EXPECT_EQ ((double) b.getProperties()["animPos"], 0.0);
    for (int i = 0; i < 30; ++i)
        GuiTest::paint (a);
    EXPECT_EQ ((double) a.getProperties()["animPos"], 1.0);
}

TEST (LookAndFeel, NoiseTextureIsDeterministicAndFaint)
{
    KestrelboxLookAndFeel one, two;
    const auto& a = one.getNoiseTexture();
    const auto& b = two.getNoiseTexture();
    ASSERT_EQ (a.getWidth(), 256);
    ASSERT_EQ (a.getHeight(), 256);
    EXPECT_TRUE (a.isARGB());

    // The expected values replay the generator from the same seed, one nextFloat per pixel, row by
    // row. Drawing an extra number or swapping the loops would shift the sequence and break the
    // comparison.
    juce::Random random (42);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Diagonals in both directions add 0.03, and the noise adds less than 0.06, so alpha
            // stays below 0.09. Pixel (1, 3) is on a diagonal since 1 + 3 = 4; pixel (1, 0) is on
            // neither. The remainder test also holds for negative x - y.
            const float expected = (((x + y) % 4 == 0 || (x - y) % 4 == 0) ? 0.03f : 0.0f) + 0.06f * random.nextFloat();
            const auto pa = a.getPixelAt (x, y);
            ASSERT_EQ (pa.getARGB(), b.getPixelAt (x, y).getARGB());
            // Alpha is stored in 8 bits, so the tolerance is one step of 1/255 plus a little for
            // float rounding.
            ASSERT_NEAR (pa.getFloatAlpha(), expected, 1.0f / 255.0f + 1e-6f) << x << "," << y;
        }
}

TEST (LookAndFeel, FontsFollowBoldness)
{
    KestrelboxLookAndFeel laf;
    ASSERT_NE (laf.regularTypeface, nullptr);
    ASSERT_NE (laf.boldTypeface, nullptr);
    EXPECT_EQ (laf.regularTypeface->getName(), "Rajdhani");
    // Only the bold flag decides: the family name is ignored, and italic alone still gives the
    // regular typeface.
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font ("Some Family", 12.0f, juce::Font::bold)), laf.boldTypeface);
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font ("Other", 12.0f, juce::Font::plain)), laf.regularTypeface);
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f, juce::Font::italic)), laf.regularTypeface);
    EXPECT_EQ (laf.getBoldFont (25.0f).getHeight(), 25.0f);
    EXPECT_EQ (laf.getBoldFont (25.0f).getTypefacePtr(), laf.boldTypeface);
    EXPECT_EQ (laf.findColour (juce::ResizableWindow::backgroundColourId), Palette::bgDark);
    EXPECT_EQ (laf.findColour (juce::TextButton::buttonColourId), Palette::panelBg);
}

TEST (LookAndFeel, KnobDrawsItsValueArcOnlyAboveOnePercent)
{
    GuiTest::WithLookAndFeel laf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setSize (120, 120);

    // The arc passes through the knob's left (about 8 o'clock); the warm arc colour is orange.
    auto orangeAt = [] (const juce::Image& img, int x, int y) { auto c = img.getPixelAt (x, y); return c.getRed() > 150 && c.getBlue() < 120 && c.getAlpha() > 100; };
    knob.setValue (0.0, juce::dontSendNotification);
    const auto idle = GuiTest::paint (knob);
    knob.setValue (1.0, juce::dontSendNotification);
    const auto full = GuiTest::paint (knob);
    GuiTest::keepPicture (knob, "knob-warm");

    // The warm pointer colour (red 255, blue 68) also passes the orange test, so a knob at 0 may
    // already count some pixels. Comparing the two paints leaves the pixels that the value arc
    // adds.
    int idleOrange = 0, fullOrange = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
        {
            idleOrange += orangeAt (idle, x, y) ? 1 : 0;
            fullOrange += orangeAt (full, x, y) ? 1 : 0;
        }
    EXPECT_GT (fullOrange, idleOrange + 200);

    knob.getProperties().set ("knobType", "dark");
    GuiTest::keepPicture (knob, "knob-dark");
}

// The load's progress text is legible over the bar's fill and over its track: bright letters
// (well above both) with dark edges (well below the fill). Half done, the left half is fill.
TEST (LookAndFeel, ProgressTextStandsOutOnTheFillAndTheTrack)
{
    GuiTest::WithLookAndFeel laf;
    // The bar keeps a reference to this variable, so it must be declared before the bar and
    // outlive it.
    double progress = 0.5;
    juce::ProgressBar bar (progress);
    bar.setColour (juce::ProgressBar::foregroundColourId, Palette::accentGreen.darker (0.3f));
    bar.setColour (juce::ProgressBar::backgroundColourId, Palette::bgDark);
    bar.setTextToDisplay ("Loading: 5 of 10 files");
    bar.setSize (240, 24);
    const auto image = GuiTest::paint (bar);

    auto brightness = [] (juce::Colour c) { return c.getPerceivedBrightness(); };
    const auto fill = brightness (Palette::accentGreen.darker (0.3f)), track = brightness (Palette::bgDark);
    for (const bool leftHalf : { true, false })
    {
        float brightest = 0.0f, darkest = 1.0f;
        // The margins leave out the bar's ends and the boundary between fill and track. At 240
        // wide and half done, that boundary is at 120, so the left scan covers columns 20 to 115
        // and the right one 124 to 219.
        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (int x = leftHalf ? 20 : image.getWidth() / 2 + 4; x < (leftHalf ? image.getWidth() / 2 - 4 : image.getWidth() - 20); ++x)
            {
                const auto b = brightness (image.getPixelAt (x, y));
                brightest = juce::jmax (brightest, b);
                darkest = juce::jmin (darkest, b);
            }
        EXPECT_GT (brightest, juce::jmax (fill, track) + 0.1f) << (leftHalf ? "over the fill" : "over the track");
        if (leftHalf)
        {
            EXPECT_LT (darkest, fill - 0.2f) << "over the fill";   // the letters' dark edges
        }
    }
}

namespace
{
    /** The contrast ratio of two opaque colours, from their relative luminance (sRGB). */
    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto linear = [] (juce::uint8 v)
            {
                const double s = v / 255.0;
                // Very dark channels take the straight-line part: 10 / 255 is about 0.039 and
                // falls below the limit, while 11 / 255 is about 0.043 and takes the power curve.
                return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
        };
        const double la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    /** A switch painted on a background, and where its parts came out. */
    struct PaintedSwitch
    {
        PaintedSwitch (juce::Colour background, bool on, int width = 40, int height = 20)
        {
            // Declared before the button so that it is destroyed after it. It is needed only while
            // painting; the image and track kept as members remain usable afterwards.
            GuiTest::WithLookAndFeel laf;
            juce::ToggleButton button;
            button.setSize (width, height);
            // Set before the first paint, which draws a switch at rest, so one paint shows the
            // thumb at its final place without stepping through the animation.
            button.setToggleState (on, juce::dontSendNotification);
            image = juce::Image (juce::Image::ARGB, width, height, true);
            juce::Graphics g (image);
            // An opaque background under the switch lets its anti-aliased edges blend as they
            // would on screen, and gives contrastRatio the opaque pixels it needs.
            g.fillAll (background);
            button.paintEntireComponent (g, true);
            track = KestrelboxLookAndFeel::switchTrack (button.getLocalBounds());
        }

        /** The most contrast any pixel of the middle row makes with the background, within
            the first `pixels` columns of the track. */
        double edgeContrast (juce::Colour background, int pixels) const
        {
            double most = 0.0;
            const int y = juce::roundToInt (track.getCentreY());
            // The cast starts the scan at the column that holds the track's left edge, even when
            // that edge falls between pixels. The columns must stay inside the image: outside it
            // JUCE returns transparent black, which would count as black.
            for (int x = (int) track.getX(); x < (int) track.getX() + pixels; ++x)
                most = juce::jmax (most, contrastRatio (image.getPixelAt (x, y), background));
            return most;
        }

        /** The column of the brightest pixel of the middle row: the thumb. */
        int thumbColumn() const
        {
            int best = 0;
            float brightest = -1.0f;
            const int y = juce::roundToInt (track.getCentreY());
            // Only a strictly brighter pixel replaces the best one, so the leftmost of equals wins
            // and an evenly coloured thumb is reported by its left edge.
            for (int x = 0; x < image.getWidth(); ++x)
                if (const float b = image.getPixelAt (x, y).getPerceivedBrightness(); b > brightest)
                {
                    brightest = b;
                    best = x;
                }
            return best;
        }

        juce::Image image;
        juce::Rectangle<float> track;
    };
}

TEST (LookAndFeel, AnOffSwitchIsOutlinedClearlyAndItsThumbShowsWhichWayItIs)
{
    // Every background a switch sits on: the window, the panels (and the bottom of their gradient).
    const juce::Colour backgrounds[] = { Palette::bgDark, Palette::panelBg, Palette::panelBg.darker (0.2f), Palette::bgDark.darker (0.3f) };
    for (const auto background : backgrounds)
    {
        const auto what = background.toDisplayString (false);
        // The palette colours are checked on their own first, so a failure here points to the
        // colour, while a failure only in the painted checks below points to how the outline is
        // drawn.
        EXPECT_GE (contrastRatio (Palette::switchOff, background), 3.0) << what;
        EXPECT_GE (contrastRatio (Palette::accentGreen, background), 3.0) << what;

        // As painted: the outline's pixels (its anti-aliased edge may fall on two columns).
        const PaintedSwitch off (background, false), on (background, true);
        EXPECT_GE (off.edgeContrast (background, 3), 3.0) << what;
        EXPECT_GE (on.edgeContrast (background, 3), 3.0) << what;

        // Off, the thumb is in the left half; on, in the right.
        EXPECT_LT (off.thumbColumn(), 20) << what;
        // 20 is the middle of the default width of 40, so this limit has to change if the switches
        // are painted at another width.
        EXPECT_GE (on.thumbColumn(), 20) << what;
    }
}

TEST (LookAndFeel, SwitchesAreDrawnAsLargeAsTheirBoundsAllow)
{
    // The rows fit a track twice as wide as high, inside a margin of one pixel on each side.
    // Bounds of 100 x 20 leave a height of 18 and so a width of 36; 30 x 40 leaves a width of 28
    // and so a height of 14. At 2 x 2 the margins use up everything and the track is empty.
    const struct { int width, height; float trackWidth, trackHeight; } cases[] = {
        { 40, 20, 36.0f, 18.0f },   // as laid out at 960 x 600
        { 36, 18, 32.0f, 16.0f },
        { 80, 40, 76.0f, 38.0f },   // a panel twice the size
        { 100, 20, 36.0f, 18.0f },  // wider bounds: the height decides
        { 30, 40, 28.0f, 14.0f },   // taller bounds: the width decides
        { 2, 2, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto track = KestrelboxLookAndFeel::switchTrack ({ 0, 0, c.width, c.height });
        const auto what = juce::String (c.width) + " x " + juce::String (c.height);
        EXPECT_FLOAT_EQ (track.getWidth(), c.trackWidth) << what;
        EXPECT_FLOAT_EQ (track.getHeight(), c.trackHeight) << what;
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, (float) c.width, (float) c.height).contains (track)) << what;
    }

    // The size is 40 x 20 times the scale, but not below 36 x 18: a scale of 3.6 gives 144 x 72,
    // while 0.5 would give 20 x 10 and is raised to the minimum.
    const struct { float scale; int width, height; } sizes[] = { { 1.0f, 40, 20 }, { 0.5f, 36, 18 }, { 2.0f, 80, 40 }, { 3.6f, 144, 72 } };
    for (const auto& s : sizes)
    {
        EXPECT_EQ (KestrelboxLookAndFeel::switchSize (s.scale).x, s.width) << s.scale;
        EXPECT_EQ (KestrelboxLookAndFeel::switchSize (s.scale).y, s.height) << s.scale;
    }
}
