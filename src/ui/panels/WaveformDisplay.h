#pragma once

#include "engine/DrumPad.h"
#include "session/EditHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The selected pad's sample as a min/max outline on a dark grid, with the envelope laid over
    it, the trim points as handles to drag (each drag one undo step) and a reversed pad drawn
    reversed. Message thread only.

    Shown from a pad, the display asks the pad for its buffer at every paint, so a sample that
    was replaced behind the editor's back (a host restoring a state) can never be drawn after it
    is gone. A plain buffer may be shown too; its owner must keep it alive. */
class WaveformDisplay : public juce::Component
{
public:
    WaveformDisplay() = default;

    /** Shows a buffer the caller owns (null for none). */
    void setBuffer (const juce::AudioBuffer<float>* buffer, double sampleRate);

    /** Shows whatever the pad's display buffer is at paint time (null for none). */
    void setPad (const DrumPad* pad, double sampleRate);

    /** The buffer a paint would draw now. */
    const juce::AudioBuffer<float>* currentBuffer() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;

    /** Makes the trim points of the shown pad draggable (null settings: no handles). */
    void setTrim (SettingParameter* start, SettingParameter* end, EditHistory* history, const juce::String& padName);

    /** The x of a position in the sample (0..1), mirrored when the pad plays reversed, and back. */
    float xForFraction (float fraction) const;
    float fractionForX (float x) const;

    /** Whether the shown pad plays reversed. */
    bool isReversed() const;

    /** The handle near an x (0 start, 1 end, -1 none). */
    int handleAt (float x) const;
    static constexpr float handleReach = 8.0f;

    struct Column
    {
        float hi, lo;
    };
    /** The outline's column extremes for a buffer drawn across the given width. */
    static std::vector<Column> columns (const juce::AudioBuffer<float>& buffer, float width);

    /** The envelope outline's breakpoints on the relative time axis: tA, tD, tS, tR. */
    std::array<float, 4> envelopeBreakpoints (int numSamples) const;

    double sampleRate = 44100.0;
    juce::Colour waveColour { 0xffff8844 };
    float envAttack = 0.001f;
    float envDecay = 0.1f;
    float envSustain = 1.0f;
    float envRelease = 0.05f;
    bool showEnvelope = false;

private:
    SettingParameter* trimStart = nullptr;
    SettingParameter* trimEnd = nullptr;
    EditHistory* history = nullptr;
    juce::String trimName;
    int draggedHandle = -1;
    float valueAtDragStart = 0.0f;

    const juce::AudioBuffer<float>* buffer = nullptr;
    const DrumPad* sourcePad = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
