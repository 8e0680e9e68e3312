#pragma once

#include <juce_core/juce_core.h>

/** Writes the demo kit: twelve synthesized drum sounds, each a velocity-layer folder (a soft
    "MP" and a hard "FF" layer of two round-robin variations) of 48 kHz, 24-bit WAV files, the
    kit file that names them, and a short groove to play it with. */
namespace DemoKit
{
    /** Any thread. Returns false (and says why in `error`) when something cannot be written. */
    bool write (const juce::File& folder, juce::String& error);

    inline constexpr const char* kitFileName = "Demo.drumkit";
    inline constexpr const char* grooveFileName = "DemoGroove.mid";
}
