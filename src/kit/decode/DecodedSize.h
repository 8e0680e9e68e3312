#pragma once

#include "model/BankDescription.h"

#include <juce_core/juce_core.h>

/** How much memory samples take once decoded (at the precision they are held at, one plane
    per channel: integers at their width, anything else as float), known
    before decoding so that a kit too large for the machine is refused with a message instead of
    ending the program half-way through.

    The length comes from the header where the format states it (WAV and AIFF frame counts,
    FLAC's stream info, the last Ogg page's position, libsndfile's count for what it decodes); otherwise the file's size times the most a
    byte of that codec can expand to. Any thread; reads at most the first and last 64 KiB. */
namespace DecodedSize
{
    /** Bytes one sample reference decodes to; 0 when the file cannot be opened or is not audio
        (it is refused when decoded, taking nothing). */
    juce::int64 ofSample (const SampleRef& ref);

    /** Bytes decoding all of these takes at its peak: what they keep, plus the largest file
        decoded whole only to keep a stretch of it (freed once the stretch is copied). */
    juce::int64 ofSamples (const std::vector<SampleRef>& refs);

    /** Bytes a whole file decodes to, as ofSample. */
    juce::int64 ofFile (const juce::File& file);

    /** "3.2 GiB", "640 MiB": a size for a message. */
    juce::String describe (juce::int64 bytes);
}
