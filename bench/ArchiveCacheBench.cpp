// Opens a .h2drumkit through the archive cache the way a kit load does, into a fresh cache
// folder: the first open unpacks (every file written, synced and size-checked), the second
// finds the entry. Prints the seconds of each, the bytes the entry holds and the cache's size
// after the same archive was opened again and again (it stays one entry).
#include "kit/ArchiveCache.h"

#include <iostream>

namespace
{
    juce::int64 folderBytes (const juce::File& folder)
    {
        juce::int64 total = 0;
        for (const auto& f : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            total += f.getFileSize();
        return total;
    }

    double secondsToOpen (const juce::File& archive, const juce::File& cache, bool& ok)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        LoadReport report;
        const auto lease = ArchiveCache::open (archive, cache, report);
        ok = lease.isValid();
        if (! ok)
            std::cerr << report.failure << std::endl;
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: kestrelbox-archive-bench ARCHIVE.h2drumkit SCRATCH-FOLDER" << std::endl;
        return 2;
    }
    const juce::File archive (juce::String::fromUTF8 (argv[1]));
    const auto cache = juce::File (juce::String::fromUTF8 (argv[2])).getChildFile ("archive-cache");
    cache.deleteRecursively();

    bool ok = false;
    const auto unpack = secondsToOpen (archive, cache, ok);
    if (! ok)
        return 1;
    const auto found = secondsToOpen (archive, cache, ok);
    const auto entryBytes = folderBytes (cache);
    for (int i = 0; i < 10 && ok; ++i)
        secondsToOpen (archive, cache, ok);

    std::cout << "unpack " << unpack << " s, found " << found << " s, entry " << entryBytes
              << " bytes, after 12 opens " << folderBytes (cache) << " bytes" << std::endl;
    cache.deleteRecursively();
    return ok ? 0 : 1;
}
