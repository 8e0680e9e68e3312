/*
 * Maps a folder of loose samples to a bank with at most one file per pad. The files are sorted
 * first, because earlier files win when two want the same pad. Those whose names hold a known word
 * claim that word's pad; files without one then fill the gaps. The sorted list must stay unchanged
 * in between, as the assignment is made of indices into it.
 */
#include "FolderImport.h"
#include "../engine/LayerFolder.h"
#include "../engine/SampleDecoder.h"

// Searched from the top, and the first word found anywhere in the name decides: "ride_bell" goes
// to pad 8 because "ride" stands before "bell". Words must be lower case, like the name they are
// compared with.
const FolderImport::Keyword FolderImport::folderKeywords[29] = {
    { "kick", 0 }, { "bass", 0 }, { "bd", 0 },
    { "snare", 1 }, { "sn", 1 }, { "sd", 1 },
    { "closedhihat", 2 }, { "closedhi", 2 }, { "chh", 2 }, { "ch hat", 2 },
    { "openhihat", 3 }, { "openhi", 3 }, { "ohh", 3 }, { "oh hat", 3 },
    { "lowtom", 4 }, { "low tom", 4 }, { "lt", 4 },
    { "midtom", 5 }, { "mid tom", 5 }, { "mt", 5 },
    { "hitom", 6 }, { "hi tom", 6 }, { "ht", 6 },
    { "crash", 7 }, { "ride", 8 }, { "clap", 9 },
    { "cowbell", 10 }, { "bell", 10 }, { "rim", 11 },
};

int FolderImport::keywordPadFor (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension().toLowerCase();
    for (const auto& k : folderKeywords)
        if (name.contains (k.word))
            return k.pad;
    return -1;
}

juce::Array<juce::File> FolderImport::sortedAudioFiles (const juce::File& folder)
{
    auto files = LayerFolder::listAudioFiles (folder);
    // Stable, so names that differ in case alone keep the order in which they were listed.
    std::stable_sort (files.begin(), files.end(), LayerFolder::pathLessIgnoringCase);
    return files;
}

// Works in two passes, so that a file without a keyword cannot take a pad a later file names. With
// kick1, kick2 and loop on four pads the result is 0, 2, -1, -1: kick2 finds its pad taken and is
// left out, and loop gets pad 1.
std::vector<int> FolderImport::assignFilesToPads (const juce::Array<juce::File>& files, int numPads)
{
    std::vector<int> fileForPad ((size_t) juce::jmax (0, numPads), -1);
    std::vector<bool> used (fileForPad.size(), false);

    for (int i = 0; i < files.size(); ++i)
    {
        const int pad = keywordPadFor (files.getReference (i));
        if (pad >= 0 && pad < numPads && ! used[(size_t) pad])
        {
            fileForPad[(size_t) pad] = i;
            used[(size_t) pad] = true;
        }
    }

    int cursor = 0;
    for (int i = 0; i < files.size(); ++i)
    {
        const int pad = keywordPadFor (files.getReference (i));
        // A keyword pad beyond numPads does not count: with 8 pads, a ride (pad 8) is treated like
        // a file without a keyword.
        if (pad >= 0 && pad < numPads)
            continue;

        // The cursor need not go back, since the pads behind it are all taken.
        while (cursor < numPads && used[(size_t) cursor])
            ++cursor;
        if (cursor >= numPads)
            break;

        fileForPad[(size_t) cursor] = i;
        used[(size_t) cursor] = true;
        ++cursor;
    }

    return fileForPad;
}

BankDescription FolderImport::describe (const juce::File& folder, int numPads)
{
    BankDescription bank;
    bank.numPads = numPads;
    bank.report.source = folder.getFileName();
    if (! folder.isDirectory())
    {
        bank.report.failed = true;
        bank.report.failure = "not a folder";
        return bank;
    }

    const auto files = sortedAudioFiles (folder);
    const auto fileForPad = assignFilesToPads (files, numPads);
    for (int pad = 0; pad < numPads; ++pad)
    {
        // Pads without a file are listed too, with their defaults, so a pad's place in the list is
        // its number.
        auto d = PadDescription::defaults (pad);
        if (fileForPad[(size_t) pad] >= 0)
        {
            const auto& file = files.getReference (fileForPad[(size_t) pad]);
            LayerDescription layer;
            // Offset 0 with length -1 stands for the whole file.
            layer.samples.push_back ({ file, 0, -1 });
            d.layers.push_back (layer);
            d.sourcePath = file;
        }
        bank.pads.push_back (d);
    }
    if (files.isEmpty())
    {
        bank.report.failed = true;
        bank.report.failure = "the folder holds no audio file";
    }
    return bank;
}
