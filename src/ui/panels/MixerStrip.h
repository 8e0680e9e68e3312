#pragma once

#include "ui/panels/Knob.h"
#include "ui/panels/SettingAttachment.h"
#include "ui/panels/VuMeter.h"
#include "engine/DrumEngine.h"
#include "model/BankDescription.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One microphone channel of the kit on the mixer: its name as the kit gives it, the bus it
    plays on, pan, bleed, mute, solo and polarity, a level fader with its value (click it to
    type one) and the channel's meter. The controls are attached to the channel's instrument-wide
    settings (Settings::micSetting, Settings::micBus) as every knob of the window is: a drag is
    one undo step and one host gesture, and host automation moves the controls.

    Message thread only. The strip must not outlive the engine or the history. */
class MixerStrip : public juce::Component
{
public:
    /** message: the strip of channel `channel` (0..Settings::numMicChannels-1), named and
        sized as the kit gives `kitChannel`; edits become steps of `history` when one is given. */
    MixerStrip (DrumEngine& engine, int channel, const MicChannelDescription& kitChannel, EditHistory* history);
    ~MixerStrip() override;

    /** message: one tick of the window's meter timer: the meter takes the channel's latest
        peak, and the bus choice follows changes made elsewhere (undo, a load). */
    void poll();

    /** message: the narrowest a strip may be and still show every control whole, at `scale`
        (the window's size over the 960 x 600 it was drawn for, at least 1 counted as 1). */
    static int widthFor (float scale);

    /** message: the least height that leaves the fader a usable travel, at `scale`. */
    static int minimumHeightFor (float scale);

    void paint (juce::Graphics&) override;
    void resized() override;

    const int channel;
    juce::Label nameLabel;
    juce::ComboBox busBox;
    Knob panKnob, bleedKnob;
    juce::Label panLabel, bleedLabel;
    juce::TextButton muteButton { "M" }, soloButton { "S" }, polarityButton;
    Knob fader;
    juce::Label levelLabel;
    VuMeter meter;

private:
    void busChosen();
    void showBus();

    DrumEngine& engine;
    EditHistory* history;
    juce::OwnedArray<SettingAttachment> attachments;
    float shownBus = -1.0f;
    bool showingBus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerStrip)
};
