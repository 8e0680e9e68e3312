#pragma once

#include <string>

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/** What the file-writing tests need to stage hostile disks and to prove that nothing of the
    user's changed. */
namespace FileFixtures
{
    /** The 44-byte header of a PCM WAV whose audio of `dataBytes` follows it. */
    inline juce::MemoryBlock wavHeader (int channels, int rate, int bits, juce::uint32 dataBytes)
    {
        const int frameBytes = channels * bits / 8;
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) (36 + dataBytes));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort ((short) channels);
        header.writeInt (rate);
        header.writeInt (rate * frameBytes);
        header.writeShort ((short) frameBytes);
        header.writeShort ((short) bits);
        header.write ("data", 4);
        header.writeInt ((int) dataBytes);
        return header.getMemoryBlock();
    }

    /** A 16-bit stereo WAV whose audio is a hole in the file: gigabytes decoded, nothing on
        disk. Says whether it was written. */
    inline bool writeSparseWav (const juce::File& file, juce::uint32 dataBytes)
    {
        const auto header = wavHeader (2, 44100, 16, dataBytes);
        file.getParentDirectory().createDirectory();
        {
            juce::FileOutputStream out (file);
            if (! out.openedOk() || ! out.write (header.getData(), header.getSize()))
                return false;
        }
        return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + dataBytes)) == 0;
    }

    /** A disk that fills after `bytes`: the process's file size limit, with SIGXFSZ ignored so
        that a write past it fails (EFBIG) instead of ending the process. Both are restored when
        the object goes, however the test ends. */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &before);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            auto limited = before;
            limited.rlim_cur = bytes;
            active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }
        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, previousHandler);
        }
        FileSizeLimit (const FileSizeLimit&) = delete;
        FileSizeLimit& operator= (const FileSizeLimit&) = delete;

        bool isActive() const noexcept { return active; }

    private:
        rlimit before {};
        void (*previousHandler) (int) = SIG_DFL;
        bool active = false;
    };

    /** One entry of a folder as the user would notice it changed: its kind, permission bits,
        where a link points, and a regular file's bytes (the test files are small: kept whole,
        they are compared byte for byte). */
    struct Entry
    {
        juce::String kind, linkTarget;
        std::string content;   // not a juce::MemoryBlock: copying an empty one passes null to memcpy
        mode_t mode = 0;
        juce::int64 size = 0;
        bool operator== (const Entry& o) const
        {
            return kind == o.kind && linkTarget == o.linkTarget && content == o.content && mode == o.mode && size == o.size;
        }
    };

    inline juce::String octal (mode_t mode)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%04o", (unsigned int) mode);
        return text;
    }

    inline juce::String describe (const Entry& e)
    {
        return e.kind + " mode " + octal (e.mode) + ", " + juce::String (e.size) + " bytes"
               + (e.linkTarget.isNotEmpty() ? " -> " + e.linkTarget : juce::String());
    }

    /** Every entry under `root` (hidden ones too: a left temporary shows), by relative path;
        links are listed, not followed. */
    inline std::map<juce::String, Entry> snapshot (const juce::File& root)
    {
        std::map<juce::String, Entry> entries;
        juce::Array<juce::File> pending { root };
        while (! pending.isEmpty())
        {
            const auto folder = pending.removeAndReturn (pending.size() - 1);
            for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                const auto f = item.getFile();
                struct stat st {};
                if (::lstat (f.getFullPathName().toRawUTF8(), &st) != 0)
                    continue;
                Entry e;
                e.mode = st.st_mode & 07777;
                if (S_ISLNK (st.st_mode))
                {
                    e.kind = "link";
                    char buffer[4096];
                    const auto n = ::readlink (f.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
                    e.linkTarget = n > 0 ? juce::String::fromUTF8 (buffer, (int) n) : juce::String();
                    e.mode = 0;
                }
                else if (S_ISDIR (st.st_mode))
                {
                    e.kind = "folder";
                    pending.add (f);
                }
                else if (S_ISREG (st.st_mode))
                {
                    e.kind = "file";
                    e.size = (juce::int64) st.st_size;
                    juce::MemoryBlock bytes;
                    f.loadFileAsData (bytes);
                    e.content.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
                }
                else
                {
                    e.kind = "special";
                }
                entries[f.getRelativePathFrom (root)] = e;
            }
        }
        return entries;
    }

    /** What differs between two snapshots, by relative path. */
    struct Changes
    {
        juce::StringArray changed, gone, added;
        bool none() const { return changed.isEmpty() && gone.isEmpty() && added.isEmpty(); }
    };

    inline Changes compare (const std::map<juce::String, Entry>& before, const std::map<juce::String, Entry>& after)
    {
        Changes c;
        for (const auto& [path, e] : before)
        {
            const auto found = after.find (path);
            if (found == after.end())
                c.gone.add (path);
            else if (! (found->second == e))
                c.changed.add (path);
        }
        for (const auto& [path, e] : after)
            if (before.find (path) == before.end())
                c.added.add (path);
        return c;
    }

    /** The entries that differ between two snapshots, one line each; empty when none does. */
    inline juce::String differences (const std::map<juce::String, Entry>& before, const std::map<juce::String, Entry>& after)
    {
        const auto c = compare (before, after);
        juce::String text;
        for (const auto& path : c.gone)
            text << "gone: " << path << "\n";
        for (const auto& path : c.changed)
            text << "changed: " << path << " (" << describe (before.at (path)) << " -> " << describe (after.at (path)) << ")\n";
        for (const auto& path : c.added)
            text << "new: " << path << " (" << describe (after.at (path)) << ")\n";
        return text;
    }

    /** Bytes that differ from anything else a test writes: `size` of them, seeded. */
    inline juce::MemoryBlock bytes (size_t size, int seed)
    {
        juce::MemoryBlock block (size);
        juce::Random random (seed);
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);
        return block;
    }
}
