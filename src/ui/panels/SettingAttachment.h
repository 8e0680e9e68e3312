#pragma once

#include "session/EditHistory.h"
#include "plugin/SettingParameter.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Binds a knob or a switch to one setting. The control takes its range, default (double-click
    resets), value text and typed entry from the setting's row in the table; a drag tells the host
    when its gesture starts and ends and makes one undo step; host automation moves the control
    while the user is not touching it (and makes no undo step).

    Message thread only. The attachment must not outlive its control or its setting. */
class SettingAttachment : private juce::AudioProcessorParameter::Listener,
                          private juce::AsyncUpdater,
                          private juce::Slider::Listener,
                          private juce::Button::Listener
{
public:
    SettingAttachment (SettingParameter& setting, juce::Slider& knob, EditHistory* history, juce::String stepName);
    SettingAttachment (SettingParameter& setting, juce::Button& button, EditHistory* history, juce::String stepName);
    ~SettingAttachment() override;

    SettingParameter& getSetting() const noexcept { return setting; }

    /** message: shows the setting's current value at once. */
    void refresh();

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    void beginGesture();
    void endGesture();

    SettingParameter& setting;
    juce::Slider* slider = nullptr;
    juce::Button* button = nullptr;
    EditHistory* undoManager;
    const juce::String name;
    float valueAtDragStart = 0.0f;
    bool dragging = false;
    bool updatingControl = false;

    JUCE_DECLARE_NON_COPYABLE (SettingAttachment)
};
