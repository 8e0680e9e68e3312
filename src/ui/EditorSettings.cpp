/*
 * Chooses where the window's settings live, the override when one is set and otherwise the path
 * JUCE derives from the options, and opens the store there. A file that is present but unreadable
 * is moved aside before the caller gets the store, so defaults are not written over it; if the
 * move fails, saving is switched off instead. Either outcome, and any later failed save, is
 * reported on standard error.
 */
#include "ui/EditorSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>
#include <iostream>

juce::File& EditorSettings::fileOverride()
{
    // A function-local static handed out by reference, so a path assigned through it holds for
    // each later open().
    static juce::File file;
    return file;
}

std::unique_ptr<SavedProperties> EditorSettings::open()
{
    // Where JUCE's PropertiesFile kept it, so the window's remembered size carries over.
    juce::PropertiesFile::Options options;
    options.applicationName = "window";
    options.filenameSuffix = ".settings";
    options.folderName = ".config/Kestrelbox";
    options.osxLibrarySubFolder = "Application Support";

    const auto overridden = fileOverride();
    auto settings = std::make_unique<SavedProperties> (overridden != juce::File() ? overridden : options.getDefaultFile(), -1);
    if (settings->loaded() == SavedProperties::Loaded::unreadable)
    {
        // Kept for the user beside it rather than written over with the defaults.
        const auto& file = settings->getFile();
        const auto aside = file.getSiblingFile (file.getFileName() + ".bad");
        const bool moved = std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
        if (! moved)
            settings->stopSaving();
        std::cerr << "Kestrelbox: the window's settings in " << file.getFullPathName() << " could not be read ("
                  << settings->loadProblem() << "); using defaults"
                  << (moved ? "; the file was moved to " + aside.getFullPathName() : juce::String ("; the file is left as it is")) << std::endl;
    }
    settings->onSaveFailed = [] (const juce::String& error)
    {
        std::cerr << "Kestrelbox: the window's settings were not saved (the previous file is kept): " << error << std::endl;
    };
    return settings;
}
