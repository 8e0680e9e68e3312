#include "SiblingTemporary.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

juce::File SiblingTemporary::nameFor (const juce::File& target)
{
    static std::atomic<juce::uint32> counter { 0 };
    return target.getSiblingFile ("." + target.getFileName() + "." + juce::String ((int) getpid())
                                  + "-" + juce::String (counter.fetch_add (1)) + ".part");
}

bool SiblingTemporary::moveInto (const juce::File& from, const juce::File& to, juce::String& reason)
{
    if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return true;
    reason = std::strerror (errno);
    return false;
}
