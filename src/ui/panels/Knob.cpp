#include "ui/panels/Knob.h"

/** Hover and editing on the caption count as hover on the knob. */
struct Knob::CaptionWatcher : public juce::MouseListener
{
    explicit CaptionWatcher (Knob& k) : knob (k) {}
    void mouseEnter (const juce::MouseEvent&) override { knob.setHovering (true); }
    void mouseExit (const juce::MouseEvent&) override { knob.setHovering (false); }
    Knob& knob;
};

Knob::Knob()
{
    // Shift belongs to the fine drag; the stock velocity mode would take it otherwise.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

Knob::~Knob()
{
    setCaption (nullptr, {});
}

void Knob::setCaption (juce::Label* newCaption, const juce::String& text, bool alwaysValue)
{
    if (caption != nullptr)
    {
        if (watcher != nullptr)
            caption->removeMouseListener (watcher.get());
        caption->onEditorShow = nullptr;
        caption->onEditorHide = nullptr;
        caption->onTextChange = nullptr;
    }

    caption = newCaption;
    restingText = text;
    showValueAlways = alwaysValue;
    if (caption == nullptr)
        return;

    watcher = std::make_unique<CaptionWatcher> (*this);
    caption->addMouseListener (watcher.get(), false);
    caption->setEditable (true, false, false);
    caption->setTooltip ("Click to type a value");
    caption->onEditorShow = [this]
    {
        editing = true;
        textBeforeEditing = caption->getText();
        if (auto* editor = caption->getCurrentTextEditor())
        {
            editor->setText (getTextFromValue (getValue()), juce::dontSendNotification);
            editor->selectAll();
        }
    };
    caption->onEditorHide = [this]
    {
        editing = false;
        // Return, Tab and a click elsewhere end an edit by taking the typed text into the label
        // and only then hiding the editor (Label::hideEditor (true)), and the label reports the
        // change after this. Putting the caption back now would overwrite the typed text before
        // onTextChange reads it, so the caption is only restored when nothing new was typed.
        if (caption->getText() == textBeforeEditing)
            updateCaption();
    };
    caption->onTextChange = [this]
    {
        applyTypedText (caption->getText());
    };
    updateCaption();
}

void Knob::applyTypedText (const juce::String& text)
{
    // getValueFromText reads units and note names and clamps; setValue keeps to the range.
    setValue (getValueFromText (text), juce::sendNotificationSync);
    updateCaption();
}

void Knob::updateCaption()
{
    if (caption == nullptr || caption->isBeingEdited())
        return;
    const auto text = isShowingValue() ? getTextFromValue (getValue()) : restingText;
    if (caption->getText() != text)
        caption->setText (text, juce::dontSendNotification);
}

void Knob::setHovering (bool h)
{
    hovering = h;
    updateCaption();
}

juce::MouseEvent Knob::scaled (const juce::MouseEvent& e)
{
    // The slider sees a pointer that moved a fifth as far while Shift was held, measured step
    // by step so that a change of Shift mid-drag continues from where the knob is.
    const auto step = e.position - lastRaw;
    lastRaw = e.position;
    virtualPos += e.mods.isShiftDown() ? step * fineFactor : step;
    return e.withNewPosition (virtualPos);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    lastRaw = virtualPos = e.position;
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (scaled (e));
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (scaled (e));
}

void Knob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    setHovering (true);
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    setHovering (false);
}

void Knob::valueChanged()
{
    updateCaption();
}

void Knob::startedDragging()
{
    dragging = true;
    updateCaption();
}

void Knob::stoppedDragging()
{
    dragging = false;
    updateCaption();
}
