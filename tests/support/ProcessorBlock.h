#pragma once

#include "plugin/KestrelboxProcessor.h"
#include "support/TestAudio.h"

/** Blocks rendered through the plug-in adaptor, as a host renders them (tests of the plug-in
    layer and above). */
namespace TestAudio
{
    /** Renders one block through the processor (channels: 2 per bus wanted). */
    inline juce::AudioBuffer<float> renderBlock (KestrelboxProcessor& p, int channels, int frames, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> b (channels, frames);
        b.clear();
        p.processBlock (b, midi);
        return b;
    }
}
