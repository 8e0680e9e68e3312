#pragma once

#include "VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The master strip: "MASTER", the Volume, Tune and Pan knobs, the LIMITER switch and the
    output meter. It neither listens nor writes: the editor's timer reads the controls into the
    processor and feeds the meter. Message thread only. */
class MasterPanel : public juce::Component
{
public:
    MasterPanel();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider volumeSlider, tuneSlider, panSlider;
    juce::Label volumeLabel, tuneLabel, panLabel;
    juce::Label titleLabel;
    juce::ToggleButton limiterButton;
    juce::Label limiterLabel;
    VuMeter meter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterPanel)
};
