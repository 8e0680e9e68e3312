#pragma once

#include "ui/panels/Knob.h"
#include "ui/panels/KnobSetup.h"
#include "ui/panels/SettingAttachment.h"
#include "engine/DrumPad.h"
#include "session/KitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The selected pad's effect chain: COMPRESSOR, EQ, DISTORTION and REVERB, each with a switch
    and knobs attached to the pad's settings, and a gain-reduction meter. Message thread only. */
class FxPanel : public juce::Component
{
public:
    FxPanel();

    /** Points the panel at a pad and shows its values (null: detach, keep the controls). Edits
        become steps of the session's history when one is given (its pad names name them). */
    void setPad (DrumPad* pad, KitSession* session = nullptr);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** The gain-reduction bar for a reading: its share of the track and its colour. */
    static float grFraction (float grValue);
    static juce::Colour grColour (float fraction);

    Knob thresholdKnob, ratioKnob;
    juce::Label thresholdLabel, ratioLabel, compTitle;
    juce::ToggleButton compToggle;
    Knob loKnob, midKnob, hiKnob;
    juce::Label loLabel, midLabel, hiLabel, eqTitle;
    juce::ToggleButton eqToggle;
    Knob driveKnob, mixKnob;
    juce::Label driveLabel, mixLabel, distTitle;
    juce::ToggleButton distToggle;
    Knob sizeKnob, decayKnob;
    juce::Label sizeLabel, decayLabel, reverbTitle;
    juce::ToggleButton reverbToggle;

    DrumPad* pad = nullptr;
    float grValue = 0.0f;
    juce::Rectangle<int> grMeterBounds;

private:
    const std::array<KnobSetup::Row, 9> knobRows;

    juce::OwnedArray<SettingAttachment> attachments;

    void layoutSection (juce::Rectangle<int> section, juce::Label& title, juce::ToggleButton& toggle,
                        std::initializer_list<std::pair<juce::Slider*, juce::Label*>> knobs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPanel)
};
