/*
 * Names a hidden temporary file beside its target, renames a file onto its target and creates
 * folders with their parents. The last two report failure as false with a reason.
 */
#include "SiblingTemporary.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

juce::File SiblingTemporary::nameFor (const juce::File& target)
{
    static std::atomic<juce::uint32> counter { 0 };
    // The process id separates processes, the counter calls within one: mix.wav might give
    // .mix.wav.4711-0.part.
    return target.getSiblingFile ("." + target.getFileName() + "." + juce::String ((int) getpid())
                                  + "-" + juce::String (counter.fetch_add (1)) + ".part");
}

bool SiblingTemporary::moveInto (const juce::File& from, const juce::File& to, juce::String& reason)
{
    // rename() replaces an existing target in one step, but only within one file system.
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
    // Saved at once, as isDirectory() may change errno.
    const int code = errno;
    if (code == EEXIST && folder.isDirectory())   // made by someone else in the meantime
        return true;
    reason = "cannot create the folder " + folder.getFullPathName() + ": " + juce::String (std::strerror (code));
    return false;
}
