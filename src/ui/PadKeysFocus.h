#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the window's keys for the pads. JUCE's buttons and menus take the keyboard focus when
    clicked, and a focused button answers Return (and a menu Space) itself: after one click on
    UNDO, every Return would undo again instead of playing the selected pad. This hands the focus
    back to the window whenever one of its buttons or menus takes it, and, where the window owns
    its keys (the standalone program), takes the focus when the window first shows, so the keys
    work before the first click. Text fields keep the focus they take, and so do the controls of
    a part of the window marked with keepsFocusProperty (one worked from the keyboard, whose
    buttons Tab reaches). Message thread only. */
class PadKeysFocus : private juce::FocusChangeListener,
                     private juce::Timer
{
public:
    /** message: watches `window`; with `takeFocusWhenShown` it grabs the focus on first showing. */
    PadKeysFocus (juce::Component& window, bool takeFocusWhenShown);
    ~PadKeysFocus() override;

    /** The component property (true) that keeps the focus in a part of the window. */
    static constexpr const char* keepsFocusProperty = "keepsKeyboardFocus";

private:
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;

    juce::Component& window;
};
