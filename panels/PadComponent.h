#pragma once

#include "engine/DrumPad.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One pad tile: number, name, colour and a thumbnail of the pad's sample; lights while
    pressed, while a file drag hovers, while selected and while the pad sounds. A press selects
    the pad (through onClick) and plays it; files dropped on it go to onFileDropped.
    Message thread only; presses reach the audio thread through the pad's command queue. */
class PadComponent : public juce::Component,
                     public juce::FileDragAndDropTarget
{
public:
    PadComponent (DrumPad& pad, std::function<void (int, const juce::File&)> onFileDropped, int padIndex);

    std::function<void (int)> onClick;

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
    std::function<void (int, const juce::File&)> onFileDropped;
    const int padIndex;
    bool isPressed = false;
    bool isDragOver = false;
    bool isSelected = false;

private:
    void drawThumbnail (juce::Graphics&, juce::Rectangle<float> area) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadComponent)
};
