#pragma once

#include <juce_core/juce_core.h>

/** Name order as people expect it from a file browser: case is ignored and runs of digits
    compare by their value, so "Snare_2" comes before "Snare_10". */
namespace NaturalOrder
{
    /** any: negative, zero or positive as a sorts before, with or after b. */
    int compare (const juce::String& a, const juce::String& b);

    /** any: a sorts strictly before b. */
    inline bool less (const juce::String& a, const juce::String& b) { return compare (a, b) < 0; }

    /** any: natural order of full paths. */
    inline bool lessFile (const juce::File& a, const juce::File& b) { return compare (a.getFullPathName(), b.getFullPathName()) < 0; }
}
