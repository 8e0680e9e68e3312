#pragma once

#include "KitImporter.h"
#include "engine/BankLimits.h"

/** any: the importer for Hydrogen drum kits: a kit folder, its drumkit.xml, or a .h2drumkit
    archive (extracted once into a cache folder named by the archive's content). */
const KitImporter& hydrogenImporter();

/** The steps of the Hydrogen importer, public for the tests and the fuzzer. */
namespace HydrogenKit
{
    /** Kits beyond this many instruments keep only the first ones. */
    inline constexpr int maxInstruments = BankLimits::maxPads;

    /** drumkit.xml larger than this is refused (the largest real ones are some 100 kB). */
    inline constexpr juce::int64 maxXmlBytes = 4 * 1024 * 1024;

    /** any: reads a drumkit.xml document whose sample files are relative to kitFolder. False
        with the report's failure set when the text is not a kit. */
    bool readXml (const void* data, size_t numBytes, const juce::File& kitFolder, BankDescription& bank);

    /** Bounds on what an archive may unpack to. */
    struct ArchiveLimits
    {
        int maxEntries = 20000;
        juce::int64 maxTotalBytes = (juce::int64) 4 << 30;
    };

    /** any: unpacks a .h2drumkit (a gzip-compressed tar) into cacheRoot/<hash of its content>,
        or finds it already there, and sets kitFolder to the folder holding drumkit.xml. Entries
        with absolute paths or ".." parts, links and devices are refused (listed in the report);
        going over the limits fails the whole archive. */
    bool extractArchive (const juce::File& archive, const juce::File& cacheRoot, juce::File& kitFolder,
                         LoadReport& report, ArchiveLimits limits = {});

    /** any: ~/.cache/kestrelbox/h2drumkit (or under $XDG_CACHE_HOME). */
    juce::File defaultCacheFolder();
}
