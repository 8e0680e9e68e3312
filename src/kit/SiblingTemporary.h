#pragma once

#include <juce_core/juce_core.h>

/** Names for files that are written beside their target and renamed onto it when complete.
    The names are hidden and end in ".part", so neither a search for finished files nor
    --skip-existing mistakes a leftover of a killed run for a finished file. */
namespace SiblingTemporary
{
    /** any: ".<target name>.<process id>-<counter>.part" in the target's folder, the target's
        name shortened where the whole would pass the file system's name limit; unique within
        the process, and callers create it exclusively (O_EXCL) to stay unique across processes
        sharing a folder. */
    juce::File nameFor (const juce::File& target);

    /** any: makes a folder and any missing parents. Unlike juce::File::createDirectory it
        holds when other threads or processes (the workers, a cluster's shards) make the same
        folders at the same moment. False, with `reason` set, when it cannot. */
    bool makeFolder (const juce::File& folder, juce::String& reason);

    /** any: renames `from` onto `to` in one step (rename(2)): readers see the old file or the
        complete new one, never a part. False when it fails, e.g. a folder sits at `to`. */
    bool moveInto (const juce::File& from, const juce::File& to, juce::String& reason);
}
