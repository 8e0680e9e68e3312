#pragma once

#include "session/EditHistory.h"
#include "engine/SettingValue.h"
#include "plugin/SettingParameter.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Binds a knob or a switch to one setting. The control takes its range, default (double-click
    resets), value text and typed entry from the setting's row in the table; a drag is one gesture
    of the setting (a host publishing it hears where it starts and ends) and one undo step; host
    automation moves the control while the user is not touching it (and makes no undo step).

    The control follows changes made elsewhere (host automation from the host's threads, undo,
    a load) by looking at the value a few dozen times a second: a host's write reaches the value
    without telling anyone, so looking is the one way that sees every change.

    Message thread only. The attachment must not outlive its control or its setting. */
class SettingAttachment : private juce::Timer,
                          private juce::Slider::Listener,
                          private juce::Button::Listener
{
public:
    SettingAttachment (SettingValue& setting, juce::Slider& knob, EditHistory* history, juce::String stepName);
    SettingAttachment (SettingValue& setting, juce::Button& button, EditHistory* history, juce::String stepName);
    ~SettingAttachment() override;

    SettingValue& getSetting() const noexcept { return setting; }

    /** message: shows the setting's current value at once. */
    void refresh();

    /** How often the control looks for changes made elsewhere. */
    static constexpr int followIntervalMs = 30;

private:
    void timerCallback() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    void beginGesture();
    void endGesture();

    SettingValue& setting;
    juce::Slider* slider = nullptr;
    juce::Button* button = nullptr;
    EditHistory* undoManager;
    const juce::String name;
    float valueAtDragStart = 0.0f;
    float shownValue = 0.0f;      // the value the control last showed or set
    bool dragging = false;
    bool updatingControl = false;

    JUCE_DECLARE_NON_COPYABLE (SettingAttachment)
};
