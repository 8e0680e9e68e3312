#pragma once

#include <juce_core/juce_core.h>

/** How much more memory this process can take now: the smallest of what the system has
    available (MemAvailable in /proc/meminfo), what its control groups still allow (memory.max
    minus memory.current, for each limited group from its own up to the root) and what its
    address-space limit leaves (RLIMIT_AS minus the address space in use). Any thread. */
namespace MemoryRoom
{
    /** Bytes; -1 when none of the three can be read (nothing is known to be short). */
    juce::int64 available();

    /** The pieces, exposed to be checked against known text: "MemAvailable:  123 kB" lines, a
        cgroup's memory.max and memory.current contents, /proc/self/status's VmSize. -1 when
        absent or unlimited. */
    juce::int64 memAvailableFrom (const juce::String& meminfo);
    juce::int64 cgroupRoomFrom (const juce::String& memoryMax, const juce::String& memoryCurrent);
    juce::int64 vmSizeFrom (const juce::String& status);
}
