#pragma once

#include "model/SampleLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** What a folder of samples lists, in which order, and the velocity ranges of the dynamic
    tokens; FolderImport reads the names into pads, layers and variations. */
namespace LayerFolder
{
    /** Any thread: the velocity range of a token ("Ghost", "PP", "P", "MP", "F", "FF"); an
        unknown token gets the full range 0..1. */
    juce::Range<float> velocityRangeForToken (const juce::String& token);

    /** Any thread: true for a file a folder listing takes: an accepted extension, a name that
        does not start with "." (hidden files, such as the "._Kick.wav" AppleDouble files
        macOS leaves behind) and a regular file once links are followed (never a FIFO that
        would block the load). */
    bool isListableAudioFile (const juce::File& file);

    /** Any thread: the listable audio files directly inside the folder, in NaturalOrder. */
    juce::Array<juce::File> listAudioFiles (const juce::File& folder);
}
