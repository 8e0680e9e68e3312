#include "kit/ArchiveCache.h"
#include "kit/BoundedRead.h"
#include "kit/KitPaths.h"
#include "kit/SafeFileWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    // An entry: <hash>/lock, <hash>/ready (written last: the entry is complete), <hash>/files/...
    constexpr const char* lockName = "lock";
    constexpr const char* readyName = "ready";
    constexpr const char* contentName = "files";
    constexpr const char* partialMark = ".partial-";
    constexpr const char* evictingMark = ".evicting-";

    constexpr juce::int64 defaultBudget = (juce::int64) 2 << 30;

    // An unpacking in progress holds its folder's lock; one whose lock is free and that has not
    // changed for this long was abandoned (a crash, a killed process).
    constexpr juce::int64 abandonedAfterMs = 60 * 1000;

    juce::uint64 hashBytes (const juce::File& file, bool& ok)
    {
        // FNV-1a over the bytes: a name for the cache folder, not a security check.
        // Opened by the bounded reader: a FIFO or device put there since the check is refused
        // rather than read for ever.
        juce::uint64 h = 1469598103934665603ull;
        juce::String error;
        auto in = BoundedRead::RegularFileStream::open (file, std::numeric_limits<juce::int64>::max(), error);
        ok = in != nullptr;
        if (! ok)
            return 0;
        juce::HeapBlock<juce::uint8> buffer (65536);
        for (;;)
        {
            const int got = in->read (buffer.get(), 65536);
            if (got <= 0)
                break;
            for (int i = 0; i < got; ++i)
                h = (h ^ buffer[i]) * 1099511628211ull;
        }
        return h;
    }

    /** The content hash, remembered per path with the file's identity, size and modification
        time to the nanosecond (JUCE's times keep whole seconds): a kit load opens the same
        archive twice (reading the kit, then decoding it), and hashing reads it whole. */
    juce::uint64 contentHash (const juce::File& file, const struct stat& st, bool& ok)
    {
        struct Known
        {
            dev_t device;
            ino_t inode;
            off_t size;
            juce::int64 modifiedNs;
            juce::uint64 hash;
        };
        static std::mutex lock;
        static std::map<juce::String, Known> known;

        const auto path = file.getFullPathName();
        const auto modifiedNs = (juce::int64) st.st_mtim.tv_sec * 1000000000 + (juce::int64) st.st_mtim.tv_nsec;
        {
            std::lock_guard<std::mutex> hold (lock);
            if (auto it = known.find (path); it != known.end())
            {
                const auto& k = it->second;
                if (k.device == st.st_dev && k.inode == st.st_ino && k.size == st.st_size && k.modifiedNs == modifiedNs)
                {
                    ok = true;
                    return k.hash;
                }
            }
        }
        const auto hash = hashBytes (file, ok);
        if (ok)
        {
            std::lock_guard<std::mutex> hold (lock);
            if (known.size() > 256)
                known.clear();
            known[path] = { st.st_dev, st.st_ino, st.st_size, modifiedNs, hash };
        }
        return hash;
    }

    /** An archive entry's path when it is safe to write under the destination, else empty. */
    juce::String safeEntryPath (const char* raw)
    {
        if (raw == nullptr)
            return {};
        // Bounded: JUCE creates folders one recursion per missing level.
        const auto path = KitPaths::textFromBytes (raw, strnlen (raw, 4096));
        if (path.isEmpty() || path.length() > 1024 || path.startsWithChar ('/') || path.containsChar ('\\'))
            return {};
        juce::StringArray kept;
        for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        {
            if (part == "..")
                return {};
            if (part.isNotEmpty() && part != ".")
                kept.add (part);
        }
        if (kept.size() > 32)
            return {};
        return kept.joinIntoString ("/");
    }

    juce::String errorText (archive* a)
    {
        const char* text = archive_error_string (a);
        return text != nullptr ? KitPaths::textFromBytes (text, strnlen (text, 512)) : juce::String ("unknown error");
    }

    int openLock (const juce::File& lockFile)
    {
        return ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }

    /** Whether fd is still the lock file at that path (an evictor may have moved the entry
        between our open and our flock). */
    bool isLockAt (int fd, const juce::File& lockFile)
    {
        struct stat held {}, named {};
        return ::fstat (fd, &held) == 0 && ::stat (lockFile.getFullPathName().toRawUTF8(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

    /** A shared hold on a complete entry, or -1 when there is none. An evictor holds the lock
        exclusively only while it renames the entry away, so the wait is short and bounded. */
    int holdReady (const juce::File& entry)
    {
        if (! entry.getChildFile (readyName).existsAsFile())
            return -1;
        const auto lockFile = entry.getChildFile (lockName);
        const int fd = openLock (lockFile);
        if (fd < 0)
            return -1;
        for (int tries = 0; tries < 200; ++tries)
        {
            if (::flock (fd, LOCK_SH | LOCK_NB) == 0)
            {
                if (isLockAt (fd, lockFile) && entry.getChildFile (readyName).existsAsFile())
                    return fd;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ::close (fd);
        return -1;
    }

    /** Marks the entry used now. Through the system rather than JUCE, which keeps whole seconds
        only: entries used within the same second must still evict in the order they were used. */
    void touch (const juce::File& entry)
    {
        ::utimensat (AT_FDCWD, entry.getChildFile (readyName).getFullPathName().toRawUTF8(), nullptr, 0);
    }

    /** When the entry was last used (its "ready" file's time, else the folder's), in nanoseconds. */
    juce::int64 lastUsed (const juce::File& entry)
    {
        struct stat st {};
        if (::stat (entry.getChildFile (readyName).getFullPathName().toRawUTF8(), &st) != 0
            && ::stat (entry.getFullPathName().toRawUTF8(), &st) != 0)
            return 0;
        return (juce::int64) st.st_mtim.tv_sec * 1000000000 + (juce::int64) st.st_mtim.tv_nsec;
    }

    /** Moves a folder out of the way under a name trim() removes, then removes it. */
    void discardFolder (const juce::File& folder)
    {
        const auto aside = folder.getSiblingFile (folder.getFileName() + evictingMark + juce::String::toHexString (juce::Random().nextInt64()));
        if (::rename (folder.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
            aside.deleteRecursively();
    }

    /** Unpacks the archive into `content`; false with report.failure set on any failure. */
    bool unpack (const juce::File& archiveFile, const juce::File& content, const juce::File& cacheRoot,
                 LoadReport& report, ArchiveCache::Limits limits, juce::int64& written)
    {
        auto fail = [&report] (const juce::String& why)
        {
            report.failed = true;
            report.failure = why;
            return false;
        };
        const auto cannotWrite = [&] (const juce::String& detail)
        {
            return fail ("cannot write into the cache folder " + cacheRoot.getFullPathName() + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String()));
        };

        std::unique_ptr<archive, decltype (&archive_read_free)> reader (archive_read_new(), &archive_read_free);
        archive_read_support_filter_gzip (reader.get());
        archive_read_support_filter_bzip2 (reader.get());
        archive_read_support_filter_xz (reader.get());
        archive_read_support_format_tar (reader.get());
        archive_read_support_format_gnutar (reader.get());

        if (archive_read_open_filename (reader.get(), archiveFile.getFullPathName().toRawUTF8(), 65536) != ARCHIVE_OK)
            return fail (archiveFile.getFileName() + " is not a readable archive");

        int entries = 0;
        written = 0;
        juce::HeapBlock<char> buffer (65536);
        archive_entry* entry = nullptr;
        for (;;)
        {
            const int status = archive_read_next_header (reader.get(), &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
                return fail (archiveFile.getFileName() + " is damaged: " + errorText (reader.get()));
            if (++entries > limits.maxEntries)
                return fail (archiveFile.getFileName() + " holds more than " + juce::String (limits.maxEntries) + " entries");

            const char* rawPath = archive_entry_pathname (entry) != nullptr ? archive_entry_pathname (entry) : "";
            const auto rawName = KitPaths::textFromBytes (rawPath, strnlen (rawPath, 4096)).substring (0, 200);
            const auto path = safeEntryPath (rawPath);
            const auto type = archive_entry_filetype (entry);
            if (path.isEmpty())
            {
                if (rawName.isNotEmpty() && rawName != "." && rawName != "./")
                    report.refused.add (rawName + ": a path outside the archive's folder, or too long");
                continue;
            }
            const auto target = content.getChildFile (path);
            if (! KitPaths::isInside (target, content))
            {
                report.refused.add (rawName + ": a path outside the archive's folder");
                continue;
            }

            if (type == AE_IFDIR)
            {
                target.createDirectory();
                continue;
            }
            if (type != AE_IFREG || archive_entry_hardlink (entry) != nullptr)
            {
                report.refused.add (rawName + ": not a plain file");
                continue;
            }

            // A path through a file refused above, or a file in the way of a folder.
            if (! target.getParentDirectory().createDirectory() || target.isDirectory())
            {
                report.refused.add (rawName + ": cannot be written");
                continue;
            }

            SafeFile::Writer out (target);
            if (! out.isOpen())
                return cannotWrite (out.error());
            for (;;)
            {
                const auto got = archive_read_data (reader.get(), buffer.get(), 65536);
                if (got == 0)
                    break;
                if (got < 0)
                    return fail (archiveFile.getFileName() + " is damaged: " + errorText (reader.get()));
                written += (juce::int64) got;
                if (written > limits.maxTotalBytes)
                    return fail (archiveFile.getFileName() + " unpacks to more than "
                                 + juce::String (limits.maxTotalBytes / (1024 * 1024)) + " MB");
                if (! out.write (buffer.get(), (size_t) got))
                    return cannotWrite (out.error());
            }
            if (! out.commit())
                return cannotWrite (out.error());
        }
        return true;
    }

    juce::int64 folderBytes (const juce::File& folder)
    {
        juce::int64 total = 0;
        for (const auto& f : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            total += f.getFileSize();
        return total;
    }
}

ArchiveCache::Lease::~Lease() { release(); }

ArchiveCache::Lease::Lease (Lease&& other) noexcept
    : lockFd (std::exchange (other.lockFd, -1)), contentFolder (std::move (other.contentFolder)) {}

ArchiveCache::Lease& ArchiveCache::Lease::operator= (Lease&& other) noexcept
{
    if (this != &other)
    {
        release();
        lockFd = std::exchange (other.lockFd, -1);
        contentFolder = std::move (other.contentFolder);
    }
    return *this;
}

void ArchiveCache::Lease::release() noexcept
{
    if (lockFd >= 0)
        ::close (lockFd);   // closing drops the flock
    lockFd = -1;
}

ArchiveCache::Lease ArchiveCache::open (const juce::File& archiveFile, const juce::File& cacheRoot, LoadReport& report, Limits limits)
{
    auto fail = [&report] (const juce::String& why)
    {
        report.failed = true;
        report.failure = why;
        return Lease();
    };

    // Hashing reads the whole file: a device or FIFO named in a kit or session would never end.
    {
        juce::String error;
        if (BoundedRead::RegularFileStream::open (archiveFile, std::numeric_limits<juce::int64>::max(), error) == nullptr)
            return fail (error);
    }
    struct stat st {};
    if (::stat (archiveFile.getFullPathName().toRawUTF8(), &st) != 0)
        return fail (archiveFile.getFileName() + " does not exist");

    bool readable = false;
    const auto hash = contentHash (archiveFile, st, readable);
    if (! readable)
        return fail (archiveFile.getFileName() + " could not be read");

    const auto name = juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
    const auto entry = cacheRoot.getChildFile (name);

    // Another round only when another reader renamed its copy into place first.
    for (int round = 0; round < 3; ++round)
    {
        if (const int fd = holdReady (entry); fd >= 0)
        {
            touch (entry);
            trim (cacheRoot, budgetBytes());
            return Lease (fd, entry.getChildFile (contentName));
        }

        if (! cacheRoot.createDirectory())
            return fail ("cannot create the cache folder " + cacheRoot.getFullPathName());
        const auto partial = cacheRoot.getChildFile (name + partialMark + juce::String::toHexString (juce::Random().nextInt64()));
        if (! partial.createDirectory())
            return fail ("cannot create the cache folder " + cacheRoot.getFullPathName());

        // Held from before the folder has its final name, so no trim can take it from us; the
        // lock follows the folder through the rename.
        const int fd = openLock (partial.getChildFile (lockName));
        if (fd < 0 || ::flock (fd, LOCK_SH) != 0)
        {
            if (fd >= 0)
                ::close (fd);
            partial.deleteRecursively();
            return fail ("cannot write into the cache folder " + cacheRoot.getFullPathName());
        }
        auto abandon = [&] (const juce::String& why)
        {
            ::close (fd);
            partial.deleteRecursively();
            return fail (why);
        };

        juce::int64 written = 0;
        if (! unpack (archiveFile, partial.getChildFile (contentName), cacheRoot, report, limits, written))
            return abandon (report.failure);
        juce::String problem;
        if (! SafeFile::writeText (partial.getChildFile (readyName), juce::String (written) + "\n", problem))
            return abandon ("cannot write into the cache folder " + cacheRoot.getFullPathName() + " (" + problem + ")");

        // Whatever holds the final name is incomplete (a complete one would have been taken
        // above): an entry of an older layout, or one a crash cut short.
        if (entry.exists() && ! entry.getChildFile (readyName).existsAsFile())
            discardFolder (entry);

        if (::rename (partial.getFullPathName().toRawUTF8(), entry.getFullPathName().toRawUTF8()) != 0)
        {
            // Another reader finished first; theirs is as good as ours.
            ::close (fd);
            partial.deleteRecursively();
            continue;
        }
        touch (entry);
        trim (cacheRoot, budgetBytes());
        return Lease (fd, entry.getChildFile (contentName));
    }
    return fail ("the cache folder " + cacheRoot.getFullPathName() + " is busy");
}

void ArchiveCache::trim (const juce::File& cacheRoot, juce::int64 budget)
{
    struct Entry
    {
        juce::File folder;
        juce::int64 bytes;
        juce::int64 usedNs;
    };
    std::vector<Entry> entries;
    juce::int64 total = 0;
    const auto now = juce::Time::currentTimeMillis();

    for (const auto& child : juce::RangedDirectoryIterator (cacheRoot, false, "*", juce::File::findDirectories))
    {
        const auto folder = child.getFile();
        const auto folderName = folder.getFileName();
        if (folderName.contains (evictingMark))
        {
            folder.deleteRecursively();   // an eviction cut short
            continue;
        }
        if (folderName.contains (partialMark))
        {
            // Only an unpacking nobody holds any more, and that has stopped changing (the
            // unpacker takes its lock a moment after making the folder).
            if (now - folder.getLastModificationTime().toMilliseconds() < abandonedAfterMs)
                continue;
            const int fd = openLock (folder.getChildFile (lockName));
            if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
                discardFolder (folder);
            if (fd >= 0)
                ::close (fd);
            continue;
        }

        const auto ready = folder.getChildFile (readyName);
        const auto recorded = ready.existsAsFile() ? ready.loadFileAsString().trim().getLargeIntValue() : (juce::int64) -1;
        const auto bytes = recorded >= 0 ? recorded : folderBytes (folder);
        entries.push_back ({ folder, bytes, lastUsed (folder) });
        total += bytes;
    }
    if (total <= budget)
        return;

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.usedNs < b.usedNs; });
    for (const auto& e : entries)
    {
        if (total <= budget)
            break;
        const auto lockFile = e.folder.getChildFile (lockName);
        const int fd = openLock (lockFile);
        if (fd < 0)
            continue;
        // Someone holding the entry keeps it, whatever its age.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && isLockAt (fd, lockFile))
        {
            const auto aside = e.folder.getSiblingFile (e.folder.getFileName() + evictingMark + juce::String::toHexString (juce::Random().nextInt64()));
            const bool moved = ::rename (e.folder.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
            ::close (fd);
            if (moved)
            {
                aside.deleteRecursively();
                total -= e.bytes;
            }
            continue;
        }
        ::close (fd);
    }
}

juce::int64 ArchiveCache::budgetBytes()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("KESTRELBOX_CACHE_BUDGET_MB", {}).trim();
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return defaultBudget;
    const auto megabytes = text.getLargeIntValue();
    return megabytes > 0 ? megabytes * 1024 * 1024 : defaultBudget;
}

juce::File ArchiveCache::defaultFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                                       : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("kestrelbox").getChildFile ("h2drumkit");
}

juce::String ArchiveCache::memberPath (const juce::File& file, const juce::File& contentFolder)
{
    if (contentFolder == juce::File() || ! file.isAChildOf (contentFolder))
        return {};
    return file.getRelativePathFrom (contentFolder);
}
