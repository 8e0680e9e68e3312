#include "support/ScopedEnvironment.h"
#include "support/TarArchive.h"
#include "support/TestAudio.h"

#include "kit/ArchiveCache.h"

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

namespace
{
    /** Another process holding an archive open in the cache until let go: what another
        instance of the program (another plug-in, the renderer) reading the kit does. */
    struct HolderProcess
    {
        HolderProcess (const juce::File& archive, const juce::File& cache)
        {
            int toChild[2], fromChild[2];
            if (::pipe (toChild) != 0 || ::pipe (fromChild) != 0)
                return;
            pid = ::fork();
            if (pid == 0)
            {
                ::close (toChild[1]);
                ::close (fromChild[0]);
                LoadReport report;
                const auto lease = ArchiveCache::open (archive, cache, report);
                const auto said = (lease.isValid() ? lease.folder().getFullPathName() : juce::String()) + "\n";
                (void) ! ::write (fromChild[1], said.toRawUTF8(), said.getNumBytesAsUTF8());
                char c;
                (void) ! ::read (toChild[0], &c, 1);   // until the parent lets go (or ends)
                ::_exit (0);
            }
            ::close (toChild[0]);
            ::close (fromChild[1]);
            release = toChild[1];
            std::string text;
            char c;
            while (::read (fromChild[0], &c, 1) == 1 && c != '\n')
                text += c;
            ::close (fromChild[0]);
            folder = juce::File (juce::String::fromUTF8 (text.c_str()));
        }

        void letGo()
        {
            if (release >= 0)
                ::close (release);
            release = -1;
            if (pid > 0)
                ::waitpid (pid, nullptr, 0);
            pid = -1;
        }

        ~HolderProcess() { letGo(); }

        pid_t pid = -1;
        int release = -1;
        juce::File folder;   // the archive's unpacked content, as the holder sees it
    };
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

    // The oldest use, but held by another process until it lets go below.
    HolderProcess holder (archives["B"], cache);
    ASSERT_TRUE (holder.folder.isDirectory());
    unpacked["B"] = holder.folder.getChildFile ("B/data.bin");
    open ("A");
    open ("C");
    EXPECT_TRUE (cached ("A") && cached ("B") && cached ("C"));
    EXPECT_TRUE (sameBytes (unpacked["A"], scratch.file ("sources/A/data.bin")));
    open ("A");                          // found, and now the most recently used

    open ("D");                          // over budget: B is held, so C goes (not A, made first)
    EXPECT_FALSE (cached ("C"));
    EXPECT_TRUE (cached ("A") && cached ("B") && cached ("D"));

    holder.letGo();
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

// The cache knows an archive by its content: one rewritten in place (the same name and size,
// within the same second) is unpacked anew, never mistaken for what was there before.
TEST (ArchiveCache, AnArchiveRewrittenInPlaceIsUnpackedAnew)
{
    ScratchFolder scratch;
    const auto cache = scratch.file ("cache");
    const auto member = scratch.file ("sources/Kit/data.bin");
    const auto archive = scratch.file ("Kit.h2drumkit");
    member.getParentDirectory().createDirectory();

    // One byte repeated: both versions compress to archives of the same size.
    ASSERT_TRUE (member.replaceWithText (juce::String::repeatedString ("a", 5000)));
    ASSERT_TRUE (TarArchive::pack (scratch.file ("sources"), "Kit", archive));
    const auto firstSize = archive.getSize();
    LoadReport report;
    const auto first = ArchiveCache::open (archive, cache, report);
    ASSERT_TRUE (first.isValid()) << report.failure;

    // Later by more than a tick of the clock file times are kept by, within the same second.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (member.replaceWithText (juce::String::repeatedString ("b", 5000)));
    ASSERT_TRUE (TarArchive::pack (scratch.file ("sources"), "Kit", archive));
    ASSERT_EQ (archive.getSize(), firstSize);

    const auto second = ArchiveCache::open (archive, cache, report);
    ASSERT_TRUE (second.isValid()) << report.failure;
    EXPECT_NE (second.folder(), first.folder());
    EXPECT_TRUE (sameBytes (second.folder().getChildFile ("Kit/data.bin"), member));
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

namespace
{
    /** Runs `body` in a child process and waits (ten seconds at most) for it to end; the wait
        status, or -1 when it had to be killed. */
    template <typename Body>
    int inChildProcess (Body body)
    {
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        if (child == 0)
        {
            body();
            ::_exit (0);
        }
        int status = 0;
        for (int waited = 0; waited < 1000; ++waited)
        {
            if (::waitpid (child, &status, WNOHANG) == child)
                return status;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
        return -1;
    }

    void backdate (const juce::File& folder, int seconds)
    {
        const auto then = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (seconds);
        folder.setLastModificationTime (then);
    }
}

// A reader killed half way through unpacking (here by going over a file size limit) leaves its
// folder behind; once it has been left alone for a while, the next use of the cache removes it.
TEST (ArchiveCache, WhatAKilledUnpackingLeftBehindIsRemoved)
{
    ScratchFolder scratch;
    const auto big = makeArchive (scratch, "Big", memberBytes);
    const auto small = makeArchive (scratch, "Small", 1000);
    const auto cache = scratch.file ("cache");

    const int status = inChildProcess ([&]
    {
        const rlimit noCore { 0, 0 }, limit { 65536, 65536 };
        ::setrlimit (RLIMIT_CORE, &noCore);
        ::setrlimit (RLIMIT_FSIZE, &limit);   // SIGXFSZ ends the process mid-write
        LoadReport report;
        ArchiveCache::open (big, cache, report);
    });
    ASSERT_TRUE (WIFSIGNALED (status)) << status;
    const auto left = cache.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (left.size(), 1);
    const auto leftover = left[0];

    LoadReport report;
    ASSERT_TRUE (ArchiveCache::open (small, cache, report).isValid());
    EXPECT_TRUE (leftover.isDirectory());    // it might still be at work

    backdate (leftover, 120);
    ASSERT_TRUE (ArchiveCache::open (small, cache, report).isValid());
    EXPECT_FALSE (leftover.exists());
}

// A full disk (here: a file size limit) stops an unpacking half way: the failure is said and
// nothing of the entry is left to be taken for the kit.
TEST (ArchiveCache, AWriteCutShortFailsTheEntryAndLeavesNothing)
{
    ScratchFolder scratch;
    const auto archive = makeArchive (scratch, "Big", memberBytes);
    const auto cache = scratch.file ("cache");

    const int status = inChildProcess ([&]
    {
        std::signal (SIGXFSZ, SIG_IGN);   // a write past the limit then fails with EFBIG
        const rlimit limit { 65536, 65536 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        LoadReport report;
        const auto lease = ArchiveCache::open (archive, cache, report);
        ::_exit (lease.isValid() ? 1 : report.failure.contains ("cannot write") ? 0 : 2);
    });
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: the cut entry was taken; 2: another failure";
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Without the limit the same archive unpacks whole.
    LoadReport report;
    const auto lease = ArchiveCache::open (archive, cache, report);
    ASSERT_TRUE (lease.isValid()) << report.failure;
    EXPECT_TRUE (sameBytes (lease.folder().getChildFile ("Big/data.bin"), scratch.file ("sources/Big/data.bin")));
}
