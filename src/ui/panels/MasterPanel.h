#pragma once

#include "ui/panels/Knob.h"
#include "ui/panels/SettingAttachment.h"
#include "ui/panels/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The master strip: "MASTER", the Volume, Tune and Pan knobs, the LIMITER and MULTI-OUT
    switches and the meter of the Main output. The controls are attached to the instrument-wide
    settings; the editor's timer feeds the meter. Message thread only. */
class MasterPanel : public juce::Component
{
public:
    MasterPanel();

    /** message: attaches the controls to the settings (volume, tune, pan, limiter, multi-out). */
    void attach (SettingParameter& volume, SettingParameter& tune, SettingParameter& pan,
                 SettingParameter& limiter, SettingParameter& multiOut, EditHistory* history);

    void paint (juce::Graphics&) override;
    void resized() override;

    Knob volumeSlider, tuneSlider, panSlider;
    juce::Label volumeLabel, tuneLabel, panLabel;
    juce::Label titleLabel;
    juce::ToggleButton limiterButton;
    juce::Label limiterLabel;
    juce::ToggleButton multiOutButton;
    juce::Label multiOutLabel;
    juce::Label meterLabel;
    VuMeter meter;

private:
    juce::OwnedArray<SettingAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterPanel)
};
