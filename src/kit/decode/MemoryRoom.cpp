/*
 * Works out how much memory the process can still take by reading kernel text files and one
 * resource limit, then keeping the smallest answer. Throughout, -1 means unknown or unlimited and
 * 0 means nothing left, so the two must not be mixed up. The three candidates meet in available
 * through keepSmallest; the control group one is itself the smallest found on a walk up the group
 * tree.
 */
#include "kit/decode/MemoryRoom.h"

#include <sys/resource.h>

#include <fstream>
#include <sstream>

namespace
{
    /** The text of a small kernel file (their sizes read as 0, so read to the end). */
    juce::String readProcFile (const std::string& path)
    {
        std::ifstream in (path);
        if (! in)
            return {};
        std::ostringstream text;
        text << in.rdbuf();
        return juce::String (text.str());
    }

    /** "Key:   123 kB" in a /proc file, in bytes; -1 when absent. */
    juce::int64 kilobytesField (const juce::String& text, const char* key)
    {
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith (key))
            {
                const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
                // Without digits the conversion would give 0, which reads as no memory left
                // instead of unknown. "VmSize: 2048 kB" gives 2097152.
                if (! value.containsAnyOf ("0123456789"))
                    return -1;
                return value.getLargeIntValue() * 1024;
            }
        return -1;
    }

    void keepSmallest (juce::int64& smallest, juce::int64 candidate)
    {
        // A negative candidate is unknown and skipped; a negative smallest means nothing has been
        // kept yet.
        if (candidate >= 0 && (smallest < 0 || candidate < smallest))
            smallest = candidate;
    }

    /** The room left in this process's control groups (version 2), the tightest of its own
        group and every group above it; -1 when none is limited. */
    juce::int64 cgroupRoom()
    {
        juce::String path;
        // Version 2 has the line "0::/a/b", which leaves the path "/a/b".
        for (const auto& line : juce::StringArray::fromLines (readProcFile ("/proc/self/cgroup")))
            if (line.startsWith ("0::"))
                path = line.substring (3).trim();
        if (path.isEmpty() || ! path.startsWithChar ('/'))
            return -1;

        juce::int64 room = -1;
        // From "/a/b" the walk visits /a/b, /a and then the root, where it stops. Parents have to
        // be read too, since their limits bind the groups below them.
        for (;;)
        {
            const auto folder = "/sys/fs/cgroup" + (path == "/" ? juce::String() : path);
            keepSmallest (room, MemoryRoom::cgroupRoomFrom (readProcFile ((folder + "/memory.max").toStdString()),
                                                            readProcFile ((folder + "/memory.current").toStdString())));
            if (path == "/" || path.isEmpty())
                break;
            path = path.upToLastOccurrenceOf ("/", false, false);
            if (path.isEmpty())
                path = "/";
        }
        return room;
    }

    juce::int64 addressSpaceRoom()
    {
        struct rlimit limit {};
        if (getrlimit (RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return -1;
        const auto used = MemoryRoom::vmSizeFrom (readProcFile ("/proc/self/status"));
        // An unreadable size (-1) counts as 0 used, and use beyond the limit gives 0, not a
        // negative that would pass for unlimited.
        return juce::jmax ((juce::int64) 0, (juce::int64) limit.rlim_cur - juce::jmax ((juce::int64) 0, used));
    }
}

juce::int64 MemoryRoom::memAvailableFrom (const juce::String& meminfo)
{
    return kilobytesField (meminfo, "MemAvailable:");
}

juce::int64 MemoryRoom::cgroupRoomFrom (const juce::String& memoryMax, const juce::String& memoryCurrent)
{
    const auto max = memoryMax.trim();
    const auto current = memoryCurrent.trim();
    // "max" is the kernel's word for no limit; empty text is what an unreadable file gives.
    if (max.isEmpty() || max == "max" || ! max.containsOnly ("0123456789") || ! current.containsOnly ("0123456789"))
        return -1;
    return juce::jmax ((juce::int64) 0, max.getLargeIntValue() - current.getLargeIntValue());
}

juce::int64 MemoryRoom::vmSizeFrom (const juce::String& status)
{
    return kilobytesField (status, "VmSize:");
}

juce::int64 MemoryRoom::available()
{
    juce::int64 room = -1;
    keepSmallest (room, memAvailableFrom (readProcFile ("/proc/meminfo")));
    keepSmallest (room, cgroupRoom());
    keepSmallest (room, addressSpaceRoom());
    return room;
}
