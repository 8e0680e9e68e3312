#pragma once

#include "kit/SavedProperties.h"

/** What the window remembers between sessions: its size, its zoom, the folder its dialogs
    last used and the velocity its keys play, in a settings file under the user's config folder
    (written safely, see SavedProperties). Message thread only. */
namespace EditorSettings
{
    /** The file used; tests point it elsewhere (an empty file: the user's config folder). */
    juce::File& fileOverride();

    /** A fresh view of the settings file, written when it goes (when the window closes), never
        from a timer; a failed write is reported on standard error, the old file kept. */
    std::unique_ptr<SavedProperties> open();

    inline constexpr const char* widthKey = "editorWidth";
    inline constexpr const char* heightKey = "editorHeight";
    inline constexpr const char* zoomKey = "zoom";
    inline constexpr const char* folderKey = "lastFolder";
    inline constexpr const char* keyVelocityKey = "keyVelocity";
}
