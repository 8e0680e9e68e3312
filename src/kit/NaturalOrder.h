#pragma once

#include <juce_core/juce_core.h>

/** Name order as people expect it from a file browser, the same on every machine (no locale).

    Runs of digits compare by their value ("Snare_2" before "Snare_10", at any length), other
    characters by their lower-cased code point. Names equal that way are told apart by leading
    zeros, the first run that differs deciding and fewer zeros first ("kick1" before "kick01"
    before "kick001"), and then by raw code points ("Kick" before "kick"), so that distinct
    names never tie. */
namespace NaturalOrder
{
    /** any: -1, 0 or 1 as a sorts before, with (only when equal) or after b. */
    int compare (const juce::String& a, const juce::String& b);

    /** any: a sorts strictly before b. */
    inline bool less (const juce::String& a, const juce::String& b) { return compare (a, b) < 0; }

    /** any: natural order of full paths; the order used whenever files are sorted. */
    inline bool lessFile (const juce::File& a, const juce::File& b) { return compare (a.getFullPathName(), b.getFullPathName()) < 0; }
}
