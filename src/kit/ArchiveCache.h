#pragma once

#include "model/BankDescription.h"

#include <juce_core/juce_core.h>

/** Where archived kits (a .h2drumkit: a compressed tar) are unpacked to be read: one folder per
    archive, named by the archive's content, under a cache folder kept within a size budget.

    An entry is unpacked into a temporary folder beside its final place and renamed when
    complete, so a half-written entry (a crash, a full disk) is never taken for the kit. Every
    file of an entry is written through SafeFile, so a short write fails the entry.

    Each entry has a lock file: whoever reads the entry holds it shared (a Lease), and eviction
    takes it exclusively, so an entry in use is never removed. The least recently used entries
    are evicted first once the cache holds more than its budget (2 GiB, or the number of MiB in
    KESTRELBOX_CACHE_BUDGET_MB). An entry the cache lost (evicted, or the folder cleared) is
    unpacked again on the next open: kits and sessions name the archive, never the cache.

    Not the audio thread (it reads and writes the disk); any other thread, several at once and
    several processes at once. */
namespace ArchiveCache
{
    /** Bounds on what an archive may unpack to. */
    struct Limits
    {
        int maxEntries = 20000;
        juce::int64 maxTotalBytes = (juce::int64) 4 << 30;
    };

    /** An unpacked archive held open: its entry stays in the cache while the lease lives. */
    class Lease
    {
    public:
        Lease() = default;
        ~Lease();
        Lease (Lease&& other) noexcept;
        Lease& operator= (Lease&& other) noexcept;
        Lease (const Lease&) = delete;
        Lease& operator= (const Lease&) = delete;

        bool isValid() const noexcept { return lockFd >= 0; }

        /** The archive's content as unpacked: members resolve against this folder. */
        const juce::File& folder() const noexcept { return contentFolder; }

    private:
        friend Lease open (const juce::File&, const juce::File&, LoadReport&, Limits);
        Lease (int fd, const juce::File& content) noexcept : lockFd (fd), contentFolder (content) {}
        void release() noexcept;

        int lockFd = -1;
        juce::File contentFolder;
    };

    /** any but audio: the archive unpacked (found in the cache, or unpacked now), held; then
        trims the cache to its budget. Entries with absolute paths or ".." parts, links and
        devices are refused (listed in the report); going over the limits, a damaged archive or
        a cache that cannot be written fails (report.failed and report.failure set, invalid
        lease, nothing left behind). */
    Lease open (const juce::File& archive, const juce::File& cacheRoot, LoadReport& report, Limits limits = {});

    /** any but audio: removes the least recently used entries no one holds until the cache
        holds at most budgetBytes, and the leftovers of unpacking that never finished. */
    void trim (const juce::File& cacheRoot, juce::int64 budgetBytes);

    /** any: the budget in bytes: KESTRELBOX_CACHE_BUDGET_MB MiB when set to a positive whole
        number, else 2 GiB. */
    juce::int64 budgetBytes();

    /** any: ~/.cache/kestrelbox/h2drumkit (or under $XDG_CACHE_HOME). */
    juce::File defaultFolder();

    /** any: the member's path inside the archive ("Kit/kick.wav") for a file of the unpacked
        content folder; empty when the file is not inside it. */
    juce::String memberPath (const juce::File& file, const juce::File& contentFolder);
}
