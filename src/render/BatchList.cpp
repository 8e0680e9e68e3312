/*
 * Turns a text list or a folder tree into entries, orders them and computes which part of them a
 * shard holds. List bytes are checked for NUL and then parsed line by line; a folder is walked
 * recursively with a shared set of visited folders. An undecodable name, a path outside the base
 * or a clashing output stays in the list with its problem text, so that it can be reported. The
 * order is settled by sortAndCheck, so separate processes agree on a shard's files only if each
 * cuts the same sorted and checked list.
 */
#include "render/BatchList.h"

#include "kit/NaturalOrder.h"
#include "kit/decode/UndecodableNames.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>

namespace
{
    bool parseWhole (const juce::String& text, int low, int high, int& value)
    {
        // Nine digits at most keep the number below 1,000,000,000, so the cast to int further down
        // cannot overflow.
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return false;
        const auto v = text.getLargeIntValue();
        if (v < low || v > high)
            return false;
        value = (int) v;
        return true;
    }

    bool isMidiFile (const juce::File& f)
    {
        const auto ext = f.getFileExtension().toLowerCase();
        return ext == ".mid" || ext == ".midi";
    }

    /** The path relative to `base` when the file lies inside it, else empty. */
    juce::String relativeInside (const juce::File& file, const juce::File& base)
    {
        if (! file.isAChildOf (base))
            return {};
        return file.getRelativePathFrom (base);
    }

    void walk (const juce::File& folder, const juce::File& root, std::set<std::pair<dev_t, ino_t>>& seen,
               std::vector<BatchList::Entry>& out)
    {
        struct stat info;
        // The device and inode pair identifies the folder itself, whatever path led to it. A link
        // back to a parent therefore ends the recursion here, and a folder reachable by two paths
        // is listed under the first one walked. A folder that stat cannot reach adds no entries.
        if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! seen.insert ({ info.st_dev, info.st_ino }).second)
            return;

        juce::Array<juce::File> children;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            children.add (entry.getFile());

        // A name that is not valid UTF-8 comes out of the listing altered, naming nothing: it
        // is reported from its raw bytes instead, so that a dataset missing files says so.
        const auto base = relativeInside (folder, root);
        for (const auto& name : UndecodableNames::in (folder))
        {
            // An undecodable folder is reported whatever its extension, since it may hold MIDI
            // files; a file only when it would have been rendered.
            if (! name.isFolder && name.extension != ".mid" && name.extension != ".midi")
                continue;
            const auto relative = (base.isNotEmpty() ? base + "/" : juce::String()) + name.escaped;
            out.push_back ({ folder.getChildFile (name.escaped), relative,
                             juce::String ("the ") + (name.isFolder ? "folder's" : "file's")
                                 + " name is not valid UTF-8, so it cannot be opened; rename it" });
        }

        for (const auto& child : children)
        {
            if (child.getFileName().startsWithChar ('.'))
                continue;
            // A dangling link does not exist but is still a link, so one named like a MIDI file
            // becomes an entry rather than vanishing from the batch.
            if (! child.exists() && ! child.isSymbolicLink())
                continue;   // an altered name (above)
            if (child.isDirectory())
                walk (child, root, seen, out);
            else if (isMidiFile (child))
                out.push_back ({ child, relativeInside (child, root), {} });
        }
    }
}

bool BatchList::parseShard (const juce::String& text, Shard& shard)
{
    const auto slash = text.indexOfChar ('/');
    // Parsed into a local, so the caller's shard is untouched on failure. "3/8" gives index 3 and
    // count 8; "9/8", "0/8" and "3" are refused.
    Shard s;
    if (slash < 0
        || ! parseWhole (text.substring (0, slash), 1, maxShards, s.index)
        || ! parseWhole (text.substring (slash + 1), 1, maxShards, s.count)
        || s.index > s.count)
        return false;
    shard = s;
    return true;
}

std::pair<size_t, size_t> BatchList::shardRange (size_t total, Shard shard)
{
    // Out-of-range shards are clamped, which also rules out a division by zero. Ten entries in 3
    // shards give [0, 3), [3, 6) and [6, 10): each end is computed by the same formula as the next
    // begin, so no entry is lost or doubled.
    const auto n = (unsigned long long) juce::jmax (1, shard.count);
    const auto k = (unsigned long long) juce::jlimit (1, (int) n, shard.index);
    const auto t = (unsigned long long) total;
    // total * count stays far inside 64 bits for any list that fits in memory.
    return { (size_t) (t * (k - 1) / n), (size_t) (t * k / n) };
}

std::vector<BatchList::Entry> BatchList::fromListText (const juce::String& text, const juce::File& base)
{
    std::vector<Entry> entries;
    juce::StringArray lines;
    lines.addLines (text);
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        // An absolute line replaces the base altogether, which is how a path can end up outside
        // it.
        const auto file = base.getChildFile (line);
        Entry e { file, relativeInside (file, base), {} };
        if (e.relativePath.isEmpty())
        {
            e.relativePath = line;
            e.problem = "lies outside the list's folder " + base.getFullPathName() + ", so its output cannot mirror it";
        }
        entries.push_back (e);
    }
    return entries;
}

bool BatchList::fromListBytes (const void* data, size_t numBytes, const juce::File& base, std::vector<Entry>& entries, juce::String& error)
{
    entries.clear();
    const auto* bytes = static_cast<const char*> (data);
    if (const auto* nul = static_cast<const char*> (std::memchr (bytes, 0, numBytes)))
    {
        // The newlines before the NUL, plus one, give its 1-based line number.
        const auto line = 1 + std::count (bytes, nul, '\n');
        error = "line " + juce::String ((juce::int64) line) + " holds a NUL byte, which no path can hold";
        return false;
    }
    entries = fromListText (juce::String::fromUTF8 (bytes, (int) numBytes), base);
    return true;
}

std::vector<BatchList::Entry> BatchList::fromFolder (const juce::File& folder)
{
    std::vector<Entry> entries;
    std::set<std::pair<dev_t, ino_t>> seen;
    walk (folder, folder, seen, entries);
    return entries;
}

juce::String BatchList::outputPathFor (const juce::String& relativePath)
{
    const auto slash = relativePath.lastIndexOfChar ('/');
    const auto dot = relativePath.lastIndexOfChar ('.');
    // The dot must lie beyond the first character of the file name. "a/b.mid" becomes "a/b.wav",
    // but "a/.mid" becomes "a/.mid.wav", and the dot in "x.y/take" belongs to the folder, giving
    // "x.y/take.wav".
    return (dot > slash + 1 ? relativePath.substring (0, dot) : relativePath) + ".wav";
}

void BatchList::sortAndCheck (std::vector<Entry>& entries)
{
    // The sort has to come first, because std::unique compares neighbours only.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& x, const Entry& y)
    {
        return NaturalOrder::less (x.relativePath, y.relativePath);
    });
    entries.erase (std::unique (entries.begin(), entries.end(), [] (const Entry& x, const Entry& y)
    {
        return x.relativePath == y.relativePath && x.midi == y.midi;
    }), entries.end());

    // Maps each output to the entry that claimed it first in sorted order. For a.mid and a.midi,
    // both leading to a.wav, the earlier keeps it and the later is marked. Entries that already
    // have a problem write nothing and so claim nothing.
    std::map<juce::String, juce::String> owners;
    for (auto& e : entries)
    {
        if (e.problem.isNotEmpty())
            continue;
        const auto out = outputPathFor (e.relativePath);
        const auto [it, isNew] = owners.emplace (out, e.relativePath);
        if (! isNew)
            e.problem = "its output " + out + " is also the output of " + it->second;
    }
}
