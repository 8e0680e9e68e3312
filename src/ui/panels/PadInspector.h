#pragma once

#include "ui/panels/Knob.h"
#include "ui/panels/SettingAttachment.h"
#include "engine/DrumPad.h"
#include "session/KitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The selected pad's properties in one strip: its name (editable), the file or folder it plays
    with its layer and variation counts, a colour palette, and compact controls for the MIDI note
    (with MIDI LEARN), choke group, polyphony, output bus, volume, velocity sensitivity and curve
    and the one-shot switch. The controls are attached to the pad's settings, so every edit is
    one undo step and is saved; the name and colour are bank changes of the history.

    Message thread only. */
class PadInspector : public juce::Component
{
public:
    PadInspector();
    ~PadInspector() override;

    /** Points the strip at a pad (null: detach) of the session's kit, whose history its edits
        become steps of. */
    void setPad (DrumPad* pad, KitSession* session);

    /** Reads the pad's name, source and counts again. */
    void refresh();

    /** The editor's timer: finishes a MIDI learn once a note has arrived. */
    void poll();

    /** Where MIDI learn reads the newest note-on: a counter that changes with every note-on and
        the note itself. The owner of the window connects it to the processor; without it, the
        LEARN button stays disabled. */
    struct NoteSource
    {
        std::function<int()> noteOnCount;
        std::function<int()> lastNote;
    };
    void setNoteSource (NoteSource source);

    /** Called when a learn has set the pad's note. */
    std::function<void()> onLearned;

    /** The caption under one of the strip's knobs. */
    juce::String controlsCaptionFor (const Knob& knob);

    /** The swatches a pad's colour is chosen from. */
    static const std::array<juce::uint32, 8>& swatchColours();

    /** The pad's source in words: "Snare_01.wav: 1 layer, 1 variation", or "No sample". */
    static juce::String sourceText (const DrumPad& pad, const KitSession::PadInfo& info);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label nameLabel, sourceLabel;
    Knob noteKnob, chokeKnob, polyKnob, busKnob, volumeKnob, velocityKnob, curveKnob;
    juce::Label noteCaption, chokeCaption, polyCaption, busCaption, volumeCaption, velocityCaption, curveCaption;
    juce::Label noteTitle, chokeTitle, polyTitle, busTitle, volumeTitle, velocityTitle, curveTitle;
    juce::ToggleButton oneShotToggle;
    juce::Label oneShotTitle;
    juce::TextButton learnButton { "LEARN" };
    juce::OwnedArray<juce::TextButton> swatches;
    bool learning = false;

private:
    void rename (const juce::String& newName);
    void recolour (juce::uint32 colour);
    void startLearning();
    void stopLearning();

    struct Control
    {
        Knob& knob;
        juce::Label& caption;
        juce::Label& title;
        int setting;
        const char* shortName;
    };
    std::vector<Control> controls();

    DrumPad* pad = nullptr;
    KitSession* session = nullptr;
    EditHistory* history = nullptr;   // the session's
    const KitSession::PadInfo& info() const;
    NoteSource notes;
    int noteCountAtLearn = 0;
    juce::OwnedArray<SettingAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadInspector)
};
