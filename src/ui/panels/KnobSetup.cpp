/*
 * Carries a settings row over to a slider and sets a knob and its caption up from that row,
 * leaving the knob at its default until something attaches it.
 */
#include "ui/panels/KnobSetup.h"
#include "ui/Palette.h"

void KnobSetup::applyRange (juce::Slider& slider, const Settings::Spec& setting, double defaultValue)
{
    const auto range = Settings::range (setting);
    slider.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew });
    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
}

void KnobSetup::configure (juce::Component& owner, Knob& knob, juce::Label& caption, const Spec& spec)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    applyRange (knob, spec.setting, spec.setting.defaultValue);
    // The range has to be set first, as the slider holds its value to it; nobody is notified,
    // since this is no edit.
    knob.setValue (spec.setting.defaultValue, juce::dontSendNotification);
    owner.addAndMakeVisible (knob);

    caption.setText (spec.caption, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, Palette::textDim);
    caption.setJustificationType (juce::Justification::centred);
    owner.addAndMakeVisible (caption);
    knob.setCaption (&caption, spec.caption);
}
