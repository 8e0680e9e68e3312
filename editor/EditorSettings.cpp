/*
 * Opens an XML properties file at the per-user default location, or at whatever path was last
 * assigned through the process-wide override reference, so an assignment affects only later opens.
 */
#include "EditorSettings.h"

juce::File& EditorSettings::fileOverride()
{
    static juce::File file;
    return file;
}

std::unique_ptr<juce::PropertiesFile> EditorSettings::open()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "window";
    options.filenameSuffix = ".settings";
    options.folderName = ".config/Kestrelbox";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;   // written when the window closes, never from a timer

    const auto file = fileOverride();
    // A default-constructed File has an empty path, which here means no override is set.
    if (file != juce::File())
        return std::make_unique<juce::PropertiesFile> (file, options);
    return std::make_unique<juce::PropertiesFile> (options.getDefaultFile(), options);
}
