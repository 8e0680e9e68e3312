#pragma once

#include "WaveformDisplay.h"
#include "engine/DrumPad.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Envelope, pitch, pan and low-pass of the selected pad, with its waveform. A knob writes its
    value straight into the pad's (atomic) field. Message thread only. */
class SampleEditorPanel : public juce::Component,
                          private juce::Slider::Listener
{
public:
    SampleEditorPanel();
    ~SampleEditorPanel() override;

    /** Points the panel at a pad (null: stop writing, keep showing the last values). */
    void setPad (DrumPad* pad);

    /** Reads the current pad again into the knobs and the waveform. */
    void refresh();

    DrumPad* getPad() const { return pad; }

    void paint (juce::Graphics&) override;
    void resized() override;

    DrumPad* pad = nullptr;
    WaveformDisplay waveform;
    juce::Slider attackSlider, decaySlider, sustainSlider, releaseSlider;
    juce::Label attackLabel, decayLabel, sustainLabel, releaseLabel;
    juce::Slider pitchSlider, panSlider, cutoffSlider, resoSlider;
    juce::Label pitchLabel, panLabel, cutoffLabel, resoLabel;
    juce::Label titleLabel, padNameLabel;

private:
    void sliderValueChanged (juce::Slider*) override;
    void copyEnvelopeToWaveform();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleEditorPanel)
};
