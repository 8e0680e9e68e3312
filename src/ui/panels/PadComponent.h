#pragma once

#include "ui/panels/SettingAttachment.h"
#include "engine/DrumPad.h"
#include "session/KitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One pad tile: number, MIDI note, name, colour, a thumbnail of the pad's sample and small
    mute and solo buttons; lights while pressed, while a file drag hovers, while selected and
    while the pad sounds. A pad whose files are missing carries a mark that names them (tooltip)
    and, clicked, asks for their new place (through onRelink). A press elsewhere selects the pad
    (through onClick) and plays it; files dropped on it go to onFileDropped.
    Message thread only; presses reach the audio thread through the pad's command queue. */
class PadComponent : public juce::Component,
                     public juce::FileDragAndDropTarget,
                     public juce::TooltipClient
{
public:
    /** The tile of `pad`, named and coloured as `session`'s kit describes it. */
    PadComponent (DrumPad& pad, const KitSession& session, std::function<void (int, const juce::File&)> onFileDropped, int padIndex);
    ~PadComponent() override;

    std::function<void (int)> onClick;
    std::function<void (int)> onRelink;

    /** A press on the tile plays the pad (index, velocity 0..1), its release lets it go. */
    std::function<void (int, float)> onPlay;
    std::function<void (int)> onRelease;

    /** message: the velocity of a press at height y of the tile: loud at the top, soft at the
        bottom, in MIDI's 127 steps. */
    float velocityAt (float y) const;

    /** Binds the mute and solo buttons to the pad's settings (edits become steps of history). */
    void attachControls (EditHistory* history);

    /** Where the parts of the tile go for its current size (exposed for layout tests). */
    struct Layout
    {
        juce::Rectangle<float> body, badge, note, missingMark, name, thumbnail;
        juce::Rectangle<int> mute, solo;
        float numberFont, noteFont, nameFont;
    };
    Layout layout() const;

    /** message: lights the tile up for a moment (a note was just learned for it). */
    void flash();

    /** message: whether the tile is lit by flash() now. */
    bool isFlashing() const;

    /** The MIDI note as the tile prints it ("38 D1"). */
    juce::String noteText() const;

    juce::String getTooltip() override;
    void resized() override;

    juce::TextButton muteButton { "M" }, soloButton { "S" };

    static constexpr double flashMilliseconds = 600.0;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The extension rule of drops: the text from the last '.' after the last separator. */
    static bool isAcceptablePath (const juce::String& path);

    /** The tile body colour for the current state (exposed for tests). */
    juce::Colour bodyColour() const;

    /** The thumbnail's column peaks for a buffer drawn in a rectangle of the given width. */
    static std::vector<float> thumbnailPeaks (const juce::AudioBuffer<float>& buffer, float width);

    DrumPad& pad;
    const KitSession& session;
    const KitSession::PadInfo& info() const { return session.padInfo (padIndex); }
    std::function<void (int, const juce::File&)> onFileDropped;
    const int padIndex;
    bool isPressed = false;
    bool isDragOver = false;
    bool isSelected = false;

private:
    juce::OwnedArray<SettingAttachment> attachments;
    void drawThumbnail (juce::Graphics&, juce::Rectangle<float> area) const;

    double flashUntil = 0.0;   // hi-res milliseconds

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadComponent)
};
