#pragma once

#include "kit/ArchiveCache.h"
#include "kit/formats/KitImporter.h"
#include "model/BankLimits.h"

/** any: the importer for Hydrogen drum kits: a kit folder, its drumkit.xml, or a .h2drumkit
    archive (unpacked into the archive cache; its samples refer to the archive and their member). */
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
    using ArchiveLimits = ArchiveCache::Limits;

    /** any but audio: unpacks a .h2drumkit (a gzip-compressed tar) into the cache (see
        ArchiveCache), or finds it already there, and sets kitFolder to the folder holding
        drumkit.xml. Entries with absolute paths or ".." parts, links and devices are refused
        (listed in the report); going over the limits fails the whole archive. */
    bool extractArchive (const juce::File& archive, const juce::File& cacheRoot, juce::File& kitFolder,
                         LoadReport& report, ArchiveLimits limits = {});}
