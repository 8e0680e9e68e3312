#pragma once

#include <juce_core/juce_core.h>

/** Where the program's own data (the demo kit) is, wherever it was installed: beside the
    program as <prefix>/share/kestrelbox for any prefix (~/.local/share/kestrelbox for plug-ins
    a user installed in ~/.vst3 and ~/.lv2), or in the build tree it was built in.
    KESTRELBOX_DATA_DIR, when set, names the folder instead.

    The running program is found through /proc/self/exe: JUCE's currentExecutableFile is the
    first command-line argument made absolute, which is wrong for a program started through
    PATH. A plug-in is found through the library holding this code, since /proc/self/exe is
    then its host. */
namespace InstalledData
{
    /** The environment variable that overrides the search. */
    inline constexpr const char* overrideVariable = "KESTRELBOX_DATA_DIR";

    /** The demo kit inside a data folder. */
    juce::File demoKitIn (const juce::File& dataFolder);

    /** any: the data folder found from a file of the installed program (the executable or a
        plug-in's library): the first of its parent folders that has share/kestrelbox (or, for
        a home, .local/share/kestrelbox) holding the demo kit, or that is a build tree holding it; `overrideFolder` wins when not empty.
        A File() when none is found. Reads the disk, never writes. */
    juce::File dataFolderFrom (const juce::File& installedFile, const juce::String& overrideFolder = {});

    /** any: this program's data folder (see dataFolderFrom), from KESTRELBOX_DATA_DIR, the
        running executable and the library holding this code, in that order. */
    juce::File dataFolder();

    /** any: this program's demo kit file, or a File() when it is not installed. */
    juce::File demoKit();
}
