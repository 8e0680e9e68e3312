#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob with the handling every knob of the window shares:
    - its caption turns into the value (the slider's own value text, so units and all) while
      the pointer is over the knob or its caption and while it is dragged;
    - a click on the caption edits the value as text (through the slider's value-from-text,
      then clamped to the range);
    - Shift held while dragging moves it a fifth as fast, and pressing or releasing Shift in
      the middle of a drag never makes the value jump;
    - double-click (or Alt-click) resets, as set up by the caller.
    Message thread only. */
class Knob : public juce::Slider
{
public:
    Knob();
    ~Knob() override;

    /** How much slower a drag moves with Shift held. */
    static constexpr float fineFactor = 0.2f;

    /** message: the label under the knob and its resting text. With `alwaysValue` the caption
        shows the value at rest too (the inspector's compact controls). */
    void setCaption (juce::Label* caption, const juce::String& restingText, bool alwaysValue = false);

    /** message: the caption's text for the current state (the value while shown). */
    void updateCaption();

    /** message: whether the caption shows the value now. */
    bool isShowingValue() const noexcept { return showValueAlways || hovering || dragging || editing; }

    /** message: the label set by setCaption, or null. */
    juce::Label* getCaption() const noexcept { return caption.getComponent(); }

    /** message: the text typed into the caption, as the knob takes it (clamped). */
    void applyTypedText (const juce::String& text);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void valueChanged() override;
    void startedDragging() override;
    void stoppedDragging() override;

private:
    struct CaptionWatcher;
    juce::MouseEvent scaled (const juce::MouseEvent&);
    void setHovering (bool);

    juce::Component::SafePointer<juce::Label> caption;   // labels may go before their knob
    juce::String restingText;
    juce::String textBeforeEditing;   // the caption's text when an edit began
    bool showValueAlways = false;
    bool hovering = false, dragging = false, editing = false;
    juce::Point<float> lastRaw, virtualPos;
    std::unique_ptr<CaptionWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
