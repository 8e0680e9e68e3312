/*
 * Gives a panel's knob and caption their shared look, range and default, makes both visible in the
 * owner and ties the two together.
 */
#include "KnobSetup.h"
#include "editor/Palette.h"

void KnobSetup::configure (juce::Component& owner, Knob& knob, juce::Label& caption, const Spec& spec)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range goes in before the value: setValue clips to the range in force, so a value of -12
    // would be lost on a fresh slider's 0 to 10.
    knob.setRange (spec.minimum, spec.maximum, spec.interval);
    knob.setValue (spec.defaultValue, juce::dontSendNotification);
    knob.setDoubleClickReturnValue (true, spec.defaultValue, juce::ModifierKeys::altModifier);
    owner.addAndMakeVisible (knob);

    caption.setText (spec.caption, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, Palette::textDim);
    caption.setJustificationType (juce::Justification::centred);
    owner.addAndMakeVisible (caption);
    knob.setCaption (&caption, spec.caption);
}
