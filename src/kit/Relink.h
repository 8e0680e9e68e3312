#pragma once

#include "model/BankDescription.h"

/** Pointing pads at files that moved: every path under one folder is rewritten to the same
    place under another (the folder mapping a user gives by finding one moved file). */
namespace Relink
{
    /** any: the mapping one found file implies: the missing file's folder to the found file's
        folder. */
    struct Mapping
    {
        juce::File from, to;
        juce::File missingFile, foundFile;   // a renamed file maps on its own as well
    };
    Mapping mappingFor (const juce::File& missing, const juce::File& found);

    /** any: the path after the mapping (unchanged when it is not under the old folder). */
    juce::File apply (const Mapping& mapping, const juce::File& file);

    /** any: rewrites the sample paths (a sample inside an archive: the archive's path) and
        source paths of the listed pads (all pads when
        `padIndices` is empty); returns how many paths changed. */
    int remap (BankDescription& bank, const Mapping& mapping, const std::vector<int>& padIndices = {});
}
