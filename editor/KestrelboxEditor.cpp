#include "KestrelboxEditor.h"

KestrelboxEditor::KestrelboxEditor (KestrelboxProcessor& p)
    : juce::AudioProcessorEditor (p), kestrelbox (p)
{
    setResizable (true, true);
    setResizeLimits (800, 500, 1920, 1080);
    setSize (960, 600);
}

KestrelboxEditor::~KestrelboxEditor() = default;

void KestrelboxEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a2e));
    g.setColour (juce::Colour (0xff00ff88));
    g.setFont (28.0f);
    g.drawText ("KESTRELBOX", getLocalBounds().removeFromTop (50), juce::Justification::centred);
}

void KestrelboxEditor::resized()
{
}
