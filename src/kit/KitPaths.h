#pragma once

#include <juce_core/juce_core.h>

/** Finding the files a kit names: relative paths written on another system ("\" separators,
    a different letter case than the disk's). */
namespace KitPaths
{
    /** any: base's relative path, with "\" read as "/". An exact match is taken as is; otherwise
        each part of the path is looked up ignoring case. Returns the exact path (which does not
        exist) when nothing matches. Absolute paths are taken as they are. Without
        searchIgnoringCase only the exact path is tried (callers bound how many folder listings
        a damaged kit can cause). */
    juce::File resolve (const juce::File& base, const juce::String& relativePath, bool searchIgnoringCase = true);

    /** any: true when file lies inside folder (after resolving "." and ".."), without
        recursing over the path's parts. */
    bool isInside (const juce::File& file, const juce::File& folder);

    /** any: a kit's text from its bytes: UTF-8 (checked, with an optional byte-order mark)
        or, when the bytes are not valid UTF-8, Latin-1 as older kits were written. Never reads
        past the bytes given, which JUCE's own conversion may do on damaged text. */
    juce::String textFromBytes (const void* data, size_t numBytes);

    /** any: a palette colour for item i of n, spread over the hue circle (ARGB). */
    juce::uint32 paletteColour (int i, int n);
}
