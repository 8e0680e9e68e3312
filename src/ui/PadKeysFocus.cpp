#include "ui/PadKeysFocus.h"

PadKeysFocus::PadKeysFocus (juce::Component& w, bool takeFocusWhenShown)
    : window (w)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // The window shows when its host or the standalone's frame maps it, which it is not told
    // about, so it looks until it is on screen.
    if (takeFocusWhenShown)
        startTimer (50);
}

PadKeysFocus::~PadKeysFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void PadKeysFocus::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! window.isParentOf (focused))
        return;
    const bool answersReturnOrSpace = dynamic_cast<juce::Button*> (focused) != nullptr
                                   || dynamic_cast<juce::ComboBox*> (focused) != nullptr;
    for (auto* c = focused; c != nullptr && c != &window; c = c->getParentComponent())
        if (c->getProperties()[keepsFocusProperty])
            return;
    if (answersReturnOrSpace && window.isShowing())
        window.grabKeyboardFocus();
}

void PadKeysFocus::timerCallback()
{
    if (! window.isShowing())
        return;
    stopTimer();
    if (! window.hasKeyboardFocus (true))
        window.grabKeyboardFocus();
}
