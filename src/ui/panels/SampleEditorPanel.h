#pragma once

#include "ui/panels/Knob.h"
#include "ui/panels/KnobSetup.h"
#include "ui/panels/SettingAttachment.h"
#include "ui/panels/WaveformDisplay.h"
#include "engine/DrumPad.h"
#include "session/KitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** Envelope, pitch, pan and low-pass of the selected pad, with its waveform and the switch
    that plays it reversed. Each control is attached to its pad setting (see SettingAttachment).
    Message thread only. */
class SampleEditorPanel : public juce::Component
{
public:
    SampleEditorPanel();
    ~SampleEditorPanel() override;

    /** Points the panel at a pad (null: detach, keep showing the last values). Edits become
        steps of the session's history when one is given (its pad names and colours show). */
    void setPad (DrumPad* pad, KitSession* session = nullptr);

    /** Reads the current pad again into the knobs and the waveform. */
    void refresh();

    /** The envelope outline follows the pad's settings (the editor's timer calls this). */
    void updateEnvelope();

    DrumPad* getPad() const { return pad; }

    void paint (juce::Graphics&) override;
    void resized() override;

    DrumPad* pad = nullptr;
    WaveformDisplay waveform;
    Knob attackSlider, decaySlider, sustainSlider, releaseSlider;
    juce::Label attackLabel, decayLabel, sustainLabel, releaseLabel;
    Knob pitchSlider, panSlider, cutoffSlider, resoSlider;
    juce::Label pitchLabel, panLabel, cutoffLabel, resoLabel;
    juce::Label titleLabel, padNameLabel;
    juce::ToggleButton reverseToggle;
    juce::Label reverseTitle;

private:
    const std::array<KnobSetup::Row, 8> knobRows;

    EditHistory* undoManager = nullptr;   // the session's
    KitSession* session = nullptr;
    const KitSession::PadInfo& padInfo() const;
    std::array<float, 3> shownShape {};
    juce::OwnedArray<SettingAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleEditorPanel)
};
