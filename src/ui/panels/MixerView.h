#pragma once

#include "ui/panels/Knob.h"
#include "ui/panels/MixerStrip.h"
#include "ui/panels/SettingAttachment.h"
#include "session/KitSession.h"
#include "ui/PadKeysFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's microphone mixer: "MIXER" with the kit-wide bleed, and one strip per microphone
    channel of the kit in the pads (see MixerStrip), side by side, scrolling sideways when they
    do not fit. A kit recorded without microphone channels gets one line saying so.

    It listens to the session: a bank installed with other channels (a load, an undo of one, a
    restored state) rebuilds the strips. The strips exist only while the view shows. The window's meter timer calls poll. Its buttons and
    its lists keep the keyboard focus Tab gives them (see PadKeysFocus; a click hands it back to
    the window, as on the window's other buttons), so every control can be reached and worked
    from the keyboard; Tab goes round the view's controls (it is a keyboard focus container),
    and the strip of the control Tab reaches scrolls into view.

    Message thread only; it must not outlive the engine or the session. */
class MixerView : public juce::Component,
                  private KitSession::Listener,
                  private juce::FocusChangeListener
{
public:
    /** message: a view of `session`'s channels over `engine`'s settings. */
    MixerView (DrumEngine& engine, KitSession& session);
    ~MixerView() override;

    /** message: one tick of the window's meter timer (the strips' meters and bus choices). */
    void poll();

    /** message: the strips shown now, in the kit's order (none while the view is hidden). */
    int getNumStrips() const noexcept { return strips.size(); }
    MixerStrip* getStrip (int index) const noexcept { return strips[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** message: Tab arriving from outside: the view's first control (its last with `forward`
        false) takes the focus, a caption opening for typing as Tab opens one. */
    bool focusFirstControl (bool forward);

    juce::Label titleLabel { {}, "MIXER" };
    Knob kitBleedKnob;
    juce::Label kitBleedLabel;
    juce::Label emptyLabel { {}, "This kit has no microphone channels" };
    juce::Viewport viewport;

private:
    void kitBankInstalled() override;
    void globalFocusChanged (juce::Component* focused) override;
    void rebuildIfChanged();

    DrumEngine& engine;
    KitSession& session;
    juce::Component stripHolder;
    juce::OwnedArray<MixerStrip> strips;
    juce::StringArray shownChannels;   // the names (and channel counts) the strips were made for
    bool built = false;                // the strips are those of shownChannels
    std::unique_ptr<SettingAttachment> kitBleedAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerView)
};
