#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** What the window remembers between sessions: its size, its zoom and the folder its dialogs
    last used, in a properties file under the user's config folder. Message thread only. */
namespace EditorSettings
{
    /** The file used; tests point it elsewhere (an empty file: the user's config folder). */
    juce::File& fileOverride();

    /** A fresh view of the settings file. */
    std::unique_ptr<juce::PropertiesFile> open();

    inline constexpr const char* widthKey = "editorWidth";
    inline constexpr const char* heightKey = "editorHeight";
    inline constexpr const char* zoomKey = "zoom";
    inline constexpr const char* folderKey = "lastFolder";
}
