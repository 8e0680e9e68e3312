#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Two level bars (left, right), or one (singleBar), with falling peak marks. The editor's
    timer feeds it with update() and repaints it. Message thread only. */
class VuMeter : public juce::Component
{
public:
    VuMeter() = default;

    /** One tick of the meter's ballistics: bars fall by 0.85 per tick, peak marks by 0.995,
        and both jump up at once. */
    void update (float newLeft, float newRight);

    void paint (juce::Graphics&) override;

    /** The colour of a bar for a display value (the square root of the level). */
    static juce::Colour barColour (float displayValue);

    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;

    /** One bar over the whole width, showing the left level (a meter of one channel). */
    bool singleBar = false;

private:
    void drawBar (juce::Graphics&, juce::Rectangle<float> area, float level, float peak) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};
