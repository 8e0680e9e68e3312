#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's appearance: the Rajdhani fonts, a generated background texture and the
    drawing of knobs, switches and button backgrounds. Message thread only.

    Panels steer it through component properties: a slider's "knobType" ("dark" for the blue
    knob) and a toggle button's "animPos" (the switch animation, written here while drawing). */
class KestrelboxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KestrelboxLookAndFeel();
    ~KestrelboxLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** Rajdhani, at the stock size up to 30 px buttons and growing with taller ones (the
        stock size stops at 16 px, which reads as tiny on a 4K window); the header sizes its
        buttons from it. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    static float textButtonFontHeight (int buttonHeight)
    {
        return juce::jmin ((float) buttonHeight * 0.6f, juce::jmax (16.0f, (float) buttonHeight * 0.5f));
    }

    /** A list's text: the stock size in lists up to 32 px tall, a text button's size in taller
        ones (the stock font stops at 16 px, which reads as tiny in a 4K window). */
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The stock bar, with its text in the window's bright text colour on a dark outline: the
        stock text colour "contrasting" the fill and the track came out a grey lost on both. */
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    /** A Rajdhani Bold font of the given height. */
    juce::Font getBoldFont (float height) const;

    /** A Rajdhani Regular font of the given height. */
    juce::Font getPlainFont (float height) const;

    /** Tiles the noise texture over the area, anchored at its top-left corner. */
    void drawBackgroundTexture (juce::Graphics& g, juce::Rectangle<int> area) const;

    /** The sizes the knob drawing derives from a knob's bounds (exposed for tests). */
    struct KnobGeometry
    {
        float s, m, radius, arcWidth, glowWidth, fineWidth, pointerWidth;
    };
    static KnobGeometry knobGeometry (int width, int height);

    /** The size a switch is laid out at in a panel shown `scale` times the size it was drawn
        for (960 x 600): 40 x 20 there, growing with the panel as the knobs do, and never less
        than 36 x 18 (in the smallest window). */
    static juce::Point<int> switchSize (float scale);

    /** The track a switch is drawn with in its bounds: twice as wide as tall, as large as fits
        with a pixel to spare around it for the outline. */
    static juce::Rectangle<float> switchTrack (juce::Rectangle<int> bounds);

    /** One animation step of a switch's thumb towards target; true while more frames are needed. */
    static bool stepSwitchAnimation (double& position, double target);

    /** The two knob palettes: "dark" exactly selects the blue one. */
    struct KnobPalette
    {
        juce::Colour arc, track, bodyTop, bodyBottom, rim, highlight, pointer;
    };
    static KnobPalette paletteFor (const juce::Slider&);

    const juce::Image& getNoiseTexture() const { return noiseTexture; }

    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;

private:
    juce::Image noiseTexture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxLookAndFeel)
};
