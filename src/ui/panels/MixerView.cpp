#include "ui/panels/MixerView.h"
#include "ui/panels/KnobSetup.h"
#include "ui/Palette.h"

namespace
{
    // The view's size in a 960 x 600 window, which its controls were drawn for.
    constexpr float drawnWidth = 952.0f, drawnHeight = 471.0f;
    constexpr int titleHeight = 40, knobBox = 37, gap = 4, scrollBarThickness = 12;

    juce::StringArray channelsOf (const KitSession& session)
    {
        juce::StringArray names;
        for (const auto& c : session.micChannels())
            names.add (c.name + "/" + juce::String (c.numChannels));
        return names;
    }
}

MixerView::MixerView (DrumEngine& e, KitSession& s)
    : engine (e), session (s)
{
    // The pads' keys stay with the window whatever button a click focuses (PadKeysFocus); a
    // mixer is worked from the keyboard too, so its controls keep what Tab gives them.
    getProperties().set (PadKeysFocus::keepsFocusProperty, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    titleLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    addAndMakeVisible (titleLabel);

    KnobSetup::configure (*this, kitBleedKnob, kitBleedLabel, { "Kit Bleed", Settings::global (Settings::kitBleed) });
    kitBleedAttachment = std::make_unique<SettingAttachment> (engine.global (Settings::kitBleed), kitBleedKnob, &session.history(),
                                                              Settings::global (Settings::kitBleed).name);
    kitBleedKnob.setTooltip ("Kit Bleed: how much of the other drums every microphone hears, over the whole kit (100 % as recorded); "
                             "double-click to reset, click the value to type one");
    kitBleedLabel.setJustificationType (juce::Justification::centredLeft);

    emptyLabel.setColour (juce::Label::textColourId, Palette::textDim);
    emptyLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (emptyLabel);

    viewport.setViewedComponent (&stripHolder, false);
    viewport.setScrollBarsShown (true, true);   // each only when the strips need it
    viewport.setScrollBarThickness (scrollBarThickness);
    for (auto* bar : { &viewport.getHorizontalScrollBar(), &viewport.getVerticalScrollBar() })
        bar->setColour (juce::ScrollBar::thumbColourId, Palette::borderBlue.brighter (0.8f));
    addAndMakeVisible (viewport);

    session.addListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    addMouseListener (this, true);
    if (isVisible())
        rebuildIfChanged();
}

MixerView::~MixerView()
{
    removeMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    session.removeListener (this);
    kitBleedAttachment.reset();
    strips.clear();
    viewport.setViewedComponent (nullptr, false);   // the holder goes before the viewport
}

void MixerView::kitBankInstalled()
{
    if (isVisible())
        rebuildIfChanged();
}

void MixerView::visibilityChanged()
{
    // Strips are made when the view shows and dropped when it goes: each control follows its
    // setting with a timer of its own, which a hidden view of 32 strips would run for nothing.
    if (isVisible())
    {
        rebuildIfChanged();
        return;
    }
    strips.clear();
    shownChannels.clear();
    built = false;
}

void MixerView::rebuildIfChanged()
{
    // The same channels keep their strips (a drag or an edit under way goes on); others get
    // new ones, named as the kit now names them.
    const auto channels = channelsOf (session);
    if (built && channels == shownChannels)
        return;
    built = true;
    shownChannels = channels;
    strips.clear();
    const auto& channelsOfKit = session.micChannels();
    for (int c = 0; c < (int) channelsOfKit.size() && c < Settings::numMicChannels; ++c)
        stripHolder.addAndMakeVisible (strips.add (new MixerStrip (engine, c, channelsOfKit[(size_t) c], &session.history())));
    const bool any = ! strips.isEmpty();
    emptyLabel.setVisible (! any);
    kitBleedKnob.setVisible (any);
    kitBleedLabel.setVisible (any);
    viewport.setVisible (any);
    resized();
    repaint();
}

void MixerView::poll()
{
    rebuildIfChanged();
    for (auto* strip : strips)
        strip->poll();
}

void MixerView::paint (juce::Graphics& g)
{
    // Opaque over the pads' part of the window, so nothing of what it replaces shows through.
    g.fillAll (Palette::bgDark);
    const auto b = getLocalBounds().toFloat();
    g.setColour (Palette::panelBg.darker (0.1f));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.4f));
    g.drawRoundedRectangle (b.reduced (0.5f), 4.0f, 1.0f);
}

void MixerView::resized()
{
    const float s = juce::jmin ((float) getWidth() / drawnWidth, (float) getHeight() / drawnHeight);
    const auto sized = [s] (int size) { return juce::roundToInt ((float) size * juce::jmax (1.0f, s)); };
    auto area = getLocalBounds().reduced (sized (gap) + 2);

    auto top = area.removeFromTop (sized (titleHeight));
    titleLabel.setFont (juce::Font (juce::jmax (16.0f, 16.0f * s), juce::Font::bold));
    titleLabel.setBounds (top.removeFromLeft ((int) std::ceil (titleLabel.getFont().getStringWidthFloat (titleLabel.getText())) + 12));
    kitBleedLabel.setFont (juce::Font (juce::jmax (12.0f, 12.0f * s)));
    // The caption beside its knob; it reads the value while hovered, so room for "100 %" too.
    const int captionWidth = (int) std::ceil (kitBleedLabel.getFont().getStringWidthFloat ("Kit Bleed")) + 12;
    kitBleedLabel.setBounds (top.removeFromRight (captionWidth));
    kitBleedKnob.setBounds (top.removeFromRight (juce::jmax (sized (knobBox), top.getHeight())));
    area.removeFromTop (sized (gap));

    emptyLabel.setFont (juce::Font (juce::jmax (14.0f, 15.0f * s)));
    emptyLabel.setBounds (area);

    viewport.setBounds (area);
    viewport.setScrollBarThickness (sized (scrollBarThickness));
    const int n = strips.size();
    const int stripWidth = MixerStrip::widthFor (s);
    const int spacing = sized (gap);
    const int needed = n * stripWidth + juce::jmax (0, n - 1) * spacing;
    const bool sideways = needed > area.getWidth();
    const int across = sideways ? area.getHeight() - viewport.getScrollBarThickness() : area.getHeight();
    // Never shorter than a strip can be: a window too short for one scrolls up and down.
    const int height = juce::jmax (MixerStrip::minimumHeightFor (juce::jmin (1.0f, s)), across);
    stripHolder.setSize (juce::jmax (needed, area.getWidth()), height);
    for (int i = 0; i < n; ++i)
        strips[i]->setBounds (i * (stripWidth + spacing), 0, stripWidth, height);
}

void MixerView::mouseUp (const juce::MouseEvent&)
{
    // A button or list the pointer worked gives the keys back to the window, as the window's
    // other buttons do (PadKeysFocus): Return and Space go on playing the selected pad. Only
    // the focus Tab gives stays, so that Return works the control Tab reached. (Heard from
    // every control of the view, after the control's own click.)
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool answersReturn = dynamic_cast<juce::Button*> (focused) != nullptr || dynamic_cast<juce::ComboBox*> (focused) != nullptr;
    if (focused == nullptr || ! isParentOf (focused) || ! answersReturn)
        return;
    juce::Component::SafePointer<juce::Component> window (getTopLevelComponent());
    juce::MessageManager::callAsync ([window]
    {
        if (window != nullptr && window->isShowing())
            window->grabKeyboardFocus();
    });
}

void MixerView::globalFocusChanged (juce::Component* focused)
{
    // A control Tab reaches in a strip scrolled out of sight brings its strip into view.
    if (focused == nullptr || ! stripHolder.isParentOf (focused))
        return;
    const auto inHolder = stripHolder.getLocalArea (focused, focused->getLocalBounds());
    auto shown = viewport.getViewArea();
    if (shown.contains (inHolder))
        return;
    int x = shown.getX(), y = shown.getY();
    if (inHolder.getX() < shown.getX())
        x = inHolder.getX();
    else if (inHolder.getRight() > shown.getRight())
        x = inHolder.getRight() - shown.getWidth();
    if (inHolder.getY() < shown.getY())
        y = inHolder.getY();
    else if (inHolder.getBottom() > shown.getBottom())
        y = inHolder.getBottom() - shown.getHeight();
    viewport.setViewPosition (x, y);
}

bool MixerView::keyPressed (const juce::KeyPress& key)
{
    // Only Tab given to the view itself (as it opens): a control's Tab goes round the view.
    if (key.getKeyCode() == juce::KeyPress::tabKey && hasKeyboardFocus (false) && ! key.getModifiers().isCommandDown())
        return focusFirstControl (! key.getModifiers().isShiftDown());
    return false;
}

bool MixerView::focusFirstControl (bool forward)
{
    const auto controls = createKeyboardFocusTraverser()->getAllComponents (this);
    if (controls.empty())
        return false;
    auto* control = forward ? controls.front() : controls.back();
    if (auto* caption = dynamic_cast<juce::Label*> (control))
        caption->showEditor();
    else
        control->grabKeyboardFocus();
    return true;
}
