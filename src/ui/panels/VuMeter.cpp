/*
 * Turns a stream of left and right levels into bars that jump up and sink slowly, with a peak mark
 * over each. update() advances the four stored values by one tick, and paint() lays out one or two
 * areas for drawBar() without changing them, so the speed of the fall depends on how often
 * update() is called.
 */
#include "ui/panels/VuMeter.h"

#include <cmath>

void VuMeter::update (float newLeft, float newRight)
{
    // With a peak of 0.8, an input of 0.5 leaves the mark at 0.796, while 0.9 lifts it to 0.9.
    peakLeft = newLeft > peakLeft ? newLeft : peakLeft * 0.995f;
    peakRight = newRight > peakRight ? newRight : peakRight * 0.995f;
    levelLeft = juce::jmax (levelLeft * 0.85f, newLeft);
    levelRight = juce::jmax (levelRight * 0.85f, newRight);
}

juce::Colour VuMeter::barColour (float v)
{
    return v < 0.6f ? juce::Colour (0xff00cc44) : (v < 0.85f ? juce::Colour (0xffcccc00) : juce::Colour (0xffff3333));
}

void VuMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> r, float level, float peak) const
{
    const float bottom = r.getBottom();
    g.setColour (juce::Colour (0xff111122));
    g.fillRoundedRectangle (r, 2.0f);

    // The square root gives quiet levels more height: a level of 0.25 fills half the bar, and
    // yellow starts at a level of 0.36.
    const float v = std::sqrt (juce::jlimit (0.0f, 1.0f, level));
    g.setColour (barColour (v));
    g.fillRoundedRectangle ({ r.getX(), bottom - r.getHeight() * v, r.getWidth(), r.getHeight() * v }, 2.0f);

    const float p = std::sqrt (juce::jlimit (0.0f, 1.0f, peak));
    if (p > 0.01f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillRect (juce::Rectangle<float> (r.getX(), bottom - r.getHeight() * p, r.getWidth(), 1.5f));
    }
}

void VuMeter::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const juce::Rectangle<float> inner (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (b.getWidth() - 2.0f, 0.0f), juce::jmax (b.getHeight() - 2.0f, 0.0f));
    if (singleBar)
    {
        drawBar (g, inner, levelLeft, peakLeft);
        return;
    }
    const float iw = inner.getWidth();
    // An inner width of 20 gives 9 + 2 + 9; at a width of 1 both bars shrink to 0 instead of going
    // negative.
    const float bar = juce::jmax (0.0f, juce::jmin (iw, (iw - 2.0f) * 0.5f));
    const float gap = juce::jmax (0.0f, juce::jmin (iw - bar, 2.0f));

    drawBar (g, { inner.getX(), inner.getY(), bar, inner.getHeight() }, levelLeft, peakLeft);
    drawBar (g, { inner.getX() + bar + gap, inner.getY(), juce::jmax (0.0f, iw - bar - gap), inner.getHeight() }, levelRight, peakRight);
}
