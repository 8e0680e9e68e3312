#pragma once

#include <juce_core/juce_core.h>

/** Packs a folder the test wrote into a gzip-compressed tar (a .h2drumkit) with the system's
    tar, so the archive is what an ordinary archiver makes. */
namespace TarArchive
{
    /** `member` (a folder or file under `base`) into `archive`; false when tar failed or took
        longer than ten seconds. */
    inline bool pack (const juce::File& base, const juce::String& member, const juce::File& archive)
    {
        juce::ChildProcess tar;
        // Fixed times and owners: the same files make the same archive, whenever they are packed.
        juce::StringArray command { "tar", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
                                    "-czf", archive.getFullPathName(), "-C", base.getFullPathName(), member };
        if (! tar.start (command, juce::ChildProcess::wantStdErr))
            return false;
        if (! tar.waitForProcessToFinish (10000))
        {
            tar.kill();
            return false;
        }
        return tar.getExitCode() == 0 && archive.existsAsFile();
    }
}
