#pragma once

#include "engine/DrumPad.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The selected pad's sample as a min/max outline on a dark grid, with the envelope laid over
    it. Message thread only.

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
    const juce::AudioBuffer<float>* buffer = nullptr;
    const DrumPad* sourcePad = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
