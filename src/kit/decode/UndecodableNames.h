#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** File names that are not valid UTF-8. JUCE holds paths as Unicode text, so such a name
    (written by an old tool in Latin-1, say) comes out of a folder listing with its bytes
    replaced and names no file that can be opened. Listed here from the raw bytes, so that
    a scan can report them instead of passing over them in silence. */
namespace UndecodableNames
{
    struct Name
    {
        juce::String escaped;    // the bytes, with every byte outside printable ASCII as \xNN
        juce::String extension;  // ".mid", lower case, when the name ends in a plain ASCII one
        bool isFolder = false;
    };

    /** any: the names in `folder` (not its subfolders) that are not valid UTF-8, hidden ones
        (starting with '.') left out; empty when the folder cannot be listed. */
    std::vector<Name> in (const juce::File& folder);

    /** any: the bytes as text: printable ASCII as it is (a backslash doubled), anything else
        as \xNN. */
    juce::String escape (const char* bytes, size_t size);
}
