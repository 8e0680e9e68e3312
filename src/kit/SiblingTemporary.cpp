#include "kit/SiblingTemporary.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

juce::File SiblingTemporary::nameFor (const juce::File& target)
{
    static std::atomic<juce::uint32> counter { 0 };
    const auto suffix = "." + juce::String ((int) getpid()) + "-" + juce::String (counter.fetch_add (1)) + ".part";

    // A name of up to the limit is legal for the target, so its temporary shortens the name
    // it carries rather than fail: the pid and counter keep it unique.
    const auto folder = target.getParentDirectory().getFullPathName();
    auto limit = ::pathconf (folder.toRawUTF8(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    const auto room = (size_t) juce::jmax ((long) 1, limit - 1 - (long) suffix.getNumBytesAsUTF8());
    auto name = target.getFileName();
    while (name.isNotEmpty() && name.getNumBytesAsUTF8() > room)
        name = name.dropLastCharacters (1);
    return target.getSiblingFile ("." + name + suffix);
}

bool SiblingTemporary::moveInto (const juce::File& from, const juce::File& to, juce::String& reason)
{
    if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return true;
    reason = std::strerror (errno);
    return false;
}

bool SiblingTemporary::makeFolder (const juce::File& folder, juce::String& reason)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! makeFolder (parent, reason))
        return false;
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return true;
    const int code = errno;
    if (code == EEXIST && folder.isDirectory())   // made by someone else in the meantime
        return true;
    reason = "cannot create the folder " + folder.getFullPathName() + ": " + juce::String (std::strerror (code));
    return false;
}
