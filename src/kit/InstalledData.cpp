/*
 * Finds the data folder by walking up from the running executable, then from the library holding
 * this code, until a folder has the demo kit. dataFolder supplies the starting points and the
 * override, dataFolderFrom does the walk, and demoKitIn gives the path that marks a match. An
 * empty File means nothing was found at every stage.
 */
#include "kit/InstalledData.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
    // Deep enough for <prefix>/lib/<arch>/vst3/Kestrelbox.vst3/Contents/<arch>/Kestrelbox.so.
    constexpr int maxLevels = 8;

    juce::File resolved (const char* link)
    {
        char target[4096];
        // readlink adds no terminating zero, so one byte is held back for it.
        const auto length = ::readlink (link, target, sizeof (target) - 1);
        if (length <= 0)
            return {};
        target[length] = 0;
        return juce::File (juce::CharPointer_UTF8 (target));
    }

    juce::File libraryHoldingThisCode()
    {
        Dl_info info {};
        if (::dladdr (reinterpret_cast<const void*> (&libraryHoldingThisCode), &info) == 0 || info.dli_fname == nullptr)
            return {};
        const juce::String name (juce::CharPointer_UTF8 (info.dli_fname));
        // The loader may report a relative name, which gives no reliable place to start from.
        return juce::File::isAbsolutePath (name) ? juce::File (name) : juce::File();
    }
}

juce::File InstalledData::demoKitIn (const juce::File& dataFolder)
{
    return dataFolder.getChildFile ("demo-kit").getChildFile ("Demo.drumkit");
}

juce::File InstalledData::dataFolderFrom (const juce::File& installedFile, const juce::String& overrideFolder)
{
    // Taken without looking for the kit inside; a relative path is ignored and the search goes on.
    if (overrideFolder.isNotEmpty() && juce::File::isAbsolutePath (overrideFolder))
        return juce::File (overrideFolder);
    if (installedFile == juce::File())
        return {};

    // From /usr/bin/kestrelbox this tries /usr/bin, then /usr, where share/kestrelbox matches.
    auto folder = installedFile.getParentDirectory();
    for (int level = 0; level < maxLevels; ++level)
    {
        // <prefix>/share, and a home's ~/.local/share, where a user's install puts the data
        // while its plug-ins go to ~/.vst3 and ~/.lv2.
        for (const auto* share : { "share", ".local/share" })
        {
            const auto installed = folder.getChildFile (share).getChildFile ("kestrelbox");
            if (demoKitIn (installed).existsAsFile())
                return installed;
        }
        // The build tree writes the demo kit into its top folder, beside its cache.
        if (demoKitIn (folder).existsAsFile() && folder.getChildFile ("CMakeCache.txt").existsAsFile())
            return folder;
        const auto parent = folder.getParentDirectory();
        // The root is its own parent.
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

juce::File InstalledData::dataFolder()
{
    const auto* variable = std::getenv (overrideVariable);
    const juce::String overrideFolder (juce::CharPointer_UTF8 (variable != nullptr ? variable : ""));
    if (auto found = dataFolderFrom (resolved ("/proc/self/exe"), overrideFolder); found != juce::File())
        return found;
    // An absolute override would have returned above, so it is not passed again.
    return dataFolderFrom (libraryHoldingThisCode());
}

juce::File InstalledData::demoKit()
{
    const auto folder = dataFolder();
    // Checks the kit again because an override folder comes back unchecked.
    if (folder == juce::File() || ! demoKitIn (folder).existsAsFile())
        return {};
    return demoKitIn (folder);
}
