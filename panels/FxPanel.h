#pragma once

#include "engine/DrumPad.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The selected pad's effect chain: COMPRESSOR, EQ, DISTORTION and REVERB, each with a switch
    and knobs, and a gain-reduction meter. The controls have no listeners: the editor's timer
    copies them into the pad with writeToPad. Message thread only. */
class FxPanel : public juce::Component
{
public:
    FxPanel();

    /** Points the panel at a pad and shows its values (null: keep the controls, stop writing). */
    void setPad (DrumPad* pad);

    /** Copies every control into the pad (each field a whole atomic value). */
    void writeToPad();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** The gain-reduction bar for a reading: its share of the track and its colour. */
    static float grFraction (float grValue);
    static juce::Colour grColour (float fraction);

    juce::Slider thresholdKnob, ratioKnob;
    juce::Label thresholdLabel, ratioLabel, compTitle;
    juce::ToggleButton compToggle;
    juce::Slider loKnob, midKnob, hiKnob;
    juce::Label loLabel, midLabel, hiLabel, eqTitle;
    juce::ToggleButton eqToggle;
    juce::Slider driveKnob, mixKnob;
    juce::Label driveLabel, mixLabel, distTitle;
    juce::ToggleButton distToggle;
    juce::Slider sizeKnob, decayKnob;
    juce::Label sizeLabel, decayLabel, reverbTitle;
    juce::ToggleButton reverbToggle;

    DrumPad* pad = nullptr;
    float grValue = 0.0f;
    juce::Rectangle<int> grMeterBounds;

private:
    void layoutSection (juce::Rectangle<int> section, juce::Label& title, juce::ToggleButton& toggle,
                        std::initializer_list<std::pair<juce::Slider*, juce::Label*>> knobs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPanel)
};
