/*
 * Keeps one knob or one switch in step with one setting, in both directions. A change of the
 * setting arrives in parameterValueChanged and reaches the control through refresh(); a change by
 * the user arrives in the slider and button callbacks and is written with set(). While
 * updatingControl is up, one direction is at work and the other stays quiet, so a write is not
 * echoed back. A completed edit keeps one order: note the old value, open the gesture, set, close
 * the gesture, then give old and new value to the history, if there is one.
 */
#include "ui/panels/SettingAttachment.h"
#include "ui/panels/Knob.h"
#include "ui/panels/KnobSetup.h"

SettingAttachment::SettingAttachment (SettingParameter& s, juce::Slider& knob, EditHistory* history, juce::String stepName)
    : setting (s), slider (&knob), undoManager (history), name (std::move (stepName))
{
    const auto& spec = setting.getSpec();
    // The range has to be in place before refresh() shows the value, because a slider clamps what
    // it is given to its range.
    KnobSetup::applyRange (knob, spec, setting.getDefaultPlain());
    knob.textFromValueFunction = [&spec] (double v) { return Settings::toText (spec, (float) v); };
    knob.valueFromTextFunction = [this] (const juce::String& text) { return (double) Settings::fromText (setting.getSpec(), text, setting.get()); };
    knob.setTooltip (juce::String (spec.name) + ": drag to change, Shift-drag for fine steps, double-click to reset, click the value to type one");
    knob.setTitle (spec.name);
    knob.addListener (this);
    setting.addListener (this);
    refresh();
}

SettingAttachment::SettingAttachment (SettingParameter& s, juce::Button& b, EditHistory* history, juce::String stepName)
    : setting (s), button (&b), undoManager (history), name (std::move (stepName))
{
    b.setClickingTogglesState (true);
    // A tooltip the button already carries is kept.
    if (b.getTooltip().isEmpty())
        b.setTooltip (juce::String (setting.getSpec().name) + ": click to switch on or off");
    b.addListener (this);
    setting.addListener (this);
    refresh();
}

SettingAttachment::~SettingAttachment()
{
    cancelPendingUpdate();
    setting.removeListener (this);
    if (slider != nullptr)
        slider->removeListener (this);
    if (button != nullptr)
        button->removeListener (this);
    if (dragging)
        endGesture();
}

void SettingAttachment::refresh()
{
    const juce::ScopedValueSetter<bool> guard (updatingControl, true);
    // A knob in the user's hand is left alone, so automation cannot pull it away in mid-drag.
    if (slider != nullptr && ! dragging)
    {
        slider->setValue (setting.get(), juce::dontSendNotification);
        if (auto* knob = dynamic_cast<Knob*> (slider))
            knob->updateCaption();
    }
    if (button != nullptr)
    {
        button->setToggleState (setting.isOn(), juce::dontSendNotification);
        // Screen readers read the switch's state in words.
        button->setTitle (juce::String (setting.getSpec().name) + (setting.isOn() ? " on" : " off"));
    }
}

void SettingAttachment::parameterValueChanged (int, float)
{
    // Hosts automate from their own threads; the control follows on the message thread.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The refresh below reads the current value, which makes an update still queued from
        // another thread redundant.
        cancelPendingUpdate();
        if (! updatingControl)
            refresh();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void SettingAttachment::handleAsyncUpdate()
{
    refresh();
}

void SettingAttachment::beginGesture()
{
    // Begin and end test the same condition, so gestures stay paired; an unpublished setting has
    // none but still gets its undo step.
    if (setting.isPublished())
        setting.beginChangeGesture();
}

void SettingAttachment::endGesture()
{
    if (setting.isPublished())
        setting.endChangeGesture();
}

void SettingAttachment::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    valueAtDragStart = setting.get();
    beginGesture();
}

void SettingAttachment::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    endGesture();
    if (undoManager != nullptr) undoManager->recordSetting (setting, valueAtDragStart, setting.get(), name);
}

void SettingAttachment::sliderValueChanged (juce::Slider* s)
{
    if (updatingControl)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingControl, true);
    if (dragging)
    {
        // Steps within a drag only write the value; the gesture is already open, and
        // sliderDragEnded records the whole drag once.
        setting.set ((float) s->getValue());
        return;
    }

    // A reset by double-click, typed entry or the keyboard: a complete gesture of its own.
    const float before = setting.get();
    beginGesture();
    setting.set ((float) s->getValue());
    endGesture();
    if (undoManager != nullptr) undoManager->recordSetting (setting, before, setting.get(), name);
}

void SettingAttachment::buttonClicked (juce::Button* b)
{
    if (updatingControl)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingControl, true);
    const float before = setting.get();
    beginGesture();
    setting.set (b->getToggleState() ? 1.0f : 0.0f);
    endGesture();
    if (undoManager != nullptr) undoManager->recordSetting (setting, before, setting.get(), name);
    // The guard above holds back refresh(), so the new title is set here.
    b->setTitle (juce::String (setting.getSpec().name) + (setting.isOn() ? " on" : " off"));
}
