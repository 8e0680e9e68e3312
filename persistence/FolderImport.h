#pragma once

#include "engine/BankDescription.h"

#include <juce_core/juce_core.h>

/** Which pad a sample file belongs to, by words in its name. */
namespace FolderImport
{
    struct Keyword
    {
        const char* word;   // lower case; matched as a plain substring
        int pad;
    };

    /** The 29 keywords, tested in this order. */
    extern const Keyword folderKeywords[29];

    /** any: the keyword pad of a file (from its lower-cased name without extension), or -1. */
    int keywordPadFor (const juce::File& file);

    /** any: the accepted audio files directly inside the folder, sorted by path ignoring case. */
    juce::Array<juce::File> sortedAudioFiles (const juce::File& folder);

    /** any: which file goes to which pad: one entry per pad in use, the index into `files`
        or -1. A keyword pass first, then the files without a (usable) keyword fill the lowest
        free pads in order. */
    std::vector<int> assignFilesToPads (const juce::Array<juce::File>& files, int numPads);

    /** any: the bank a folder makes: for each pad in use, the files that belong to it as layers
        (pads without a file have no layers). The report fails when the folder holds no audio. */
    BankDescription describe (const juce::File& folder, int numPads);
}
