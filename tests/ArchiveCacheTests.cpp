#include "support/ScopedEnvironment.h"
#include "support/TarArchive.h"
#include "support/TestAudio.h"

#include "persistence/ArchiveCache.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using TestAudio::ScratchFolder;

namespace
{
    constexpr int memberBytes = 300000;   // three entries fit a budget of 1 MiB, four do not

    /** An archive holding Name/data.bin: `bytes` random (so incompressible) bytes. */
    juce::File makeArchive (const ScratchFolder& scratch, const juce::String& name, int bytes)
    {
        juce::MemoryBlock data ((size_t) bytes);
        juce::Random (name.hashCode64()).fillBitsRandomly (data.getData(), data.getSize());
        const auto sources = scratch.file ("sources");
        sources.getChildFile (name).createDirectory();
        sources.getChildFile (name + "/data.bin").replaceWithData (data.getData(), data.getSize());
        const auto archive = scratch.file (name + ".h2drumkit");
        EXPECT_TRUE (TarArchive::pack (sources, name, archive));
        return archive;
    }

    bool sameBytes (const juce::File& a, const juce::File& b)
    {
        juce::MemoryBlock x, y;
        return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
    }
}

TEST (ArchiveCache, OverBudgetTheLeastRecentlyUsedEntryNobodyHoldsGoesFirst)
{
    ScratchFolder scratch;
    ScopedEnvironment budget ("KESTRELBOX_CACHE_BUDGET_MB", "1");
    const auto cache = scratch.file ("cache");
    std::map<juce::String, juce::File> archives, unpacked;
    for (const auto* name : { "A", "B", "C", "D", "E" })
        archives[name] = makeArchive (scratch, name, memberBytes);

    auto open = [&] (const juce::String& name)
    {
        // File times move on in steps of a clock tick: uses this far apart are ordered.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        LoadReport report;
        auto lease = ArchiveCache::open (archives[name], cache, report);
        EXPECT_TRUE (lease.isValid()) << name << ": " << report.failure;
        unpacked[name] = lease.folder().getChildFile (name + "/data.bin");
        return lease;
    };
    auto cached = [&] (const char* name) { return unpacked[name].existsAsFile(); };

    auto heldB = open ("B");             // the oldest use, but held until let go below
    open ("A");
    open ("C");
    EXPECT_TRUE (cached ("A") && cached ("B") && cached ("C"));
    EXPECT_TRUE (sameBytes (unpacked["A"], scratch.file ("sources/A/data.bin")));
    open ("A");                          // found, and now the most recently used

    open ("D");                          // over budget: B is held, so C goes (not A, made first)
    EXPECT_FALSE (cached ("C"));
    EXPECT_TRUE (cached ("A") && cached ("B") && cached ("D"));

    heldB = ArchiveCache::Lease();
    open ("E");                          // B is free now and the least recently used
    EXPECT_FALSE (cached ("B"));
    EXPECT_TRUE (cached ("A") && cached ("D") && cached ("E"));

    // A miss unpacks again, the same bytes, and makes room by the same rule.
    open ("C");
    EXPECT_TRUE (cached ("C"));
    EXPECT_TRUE (sameBytes (unpacked["C"], scratch.file ("sources/C/data.bin")));
    EXPECT_FALSE (cached ("A"));
    EXPECT_TRUE (cached ("D") && cached ("E"));
}

TEST (ArchiveCache, TheBudgetComesFromTheEnvironmentWhenItIsAWholeNumber)
{
    constexpr juce::int64 mib = 1024 * 1024;
    const struct { const char* value; juce::int64 bytes; } cases[] = {
        { "5", 5 * mib }, { " 64 ", 64 * mib }, { "", 2048 * mib }, { "0", 2048 * mib },
        { "-3", 2048 * mib }, { "1.5", 2048 * mib }, { "lots", 2048 * mib }, { "99999999999999999999", 2048 * mib },
    };
    for (const auto& c : cases)
    {
        ScopedEnvironment budget ("KESTRELBOX_CACHE_BUDGET_MB", c.value);
        EXPECT_EQ (ArchiveCache::budgetBytes(), c.bytes) << "\"" << c.value << "\"";
    }
}

// A full disk (here: a file size limit) stops an unpacking half way: the failure is said and
// nothing of the entry is left to be taken for the kit.
TEST (ArchiveCache, AWriteCutShortFailsTheEntryAndLeavesNothing)
{
    ScratchFolder scratch;
    const auto archive = makeArchive (scratch, "Big", memberBytes);
    const auto cache = scratch.file ("cache");

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);   // a write past the limit then fails with EFBIG
        const rlimit limit { 65536, 65536 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        LoadReport report;
        const auto lease = ArchiveCache::open (archive, cache, report);
        ::_exit (lease.isValid() ? 1 : report.failure.contains ("cannot write") ? 0 : 2);
    }

    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 1000 && done == 0; ++waited)
    {
        done = ::waitpid (child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    if (done == 0)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
        FAIL() << "the unpacking did not finish";
    }
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: the cut entry was taken; 2: another failure";
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Without the limit the same archive unpacks whole.
    LoadReport report;
    const auto lease = ArchiveCache::open (archive, cache, report);
    ASSERT_TRUE (lease.isValid()) << report.failure;
    EXPECT_TRUE (sameBytes (lease.folder().getChildFile ("Big/data.bin"), scratch.file ("sources/Big/data.bin")));
}
