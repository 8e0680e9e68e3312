#pragma once

#include "SampleLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The rules that turn a folder of files into velocity layers, by a dynamic token in each file
    name ("Snare_PP_1.wav" belongs to the "PP" layer). */
namespace LayerFolder
{
    /** Any thread: the velocity range of a token ("Ghost", "PP", "P", "MP", "F", "FF"); an
        unknown token gets the full range 0..1. */
    juce::Range<float> velocityRangeForToken (const juce::String& token);

    /** Any thread: the first "_"-separated token of the name (without extension) that is a
        dynamic token, compared with case; "FF" when there is none. */
    juce::String tokenForFile (const juce::File& file);

    /** Any thread: the accepted audio files directly inside the folder, in listing order. */
    juce::Array<juce::File> listAudioFiles (const juce::File& folder);

    /** How a folder's files become layers: the groups in token order, and the order in which
        their files are decoded (and so added as round-robin variations). */
    struct Plan
    {
        struct Group
        {
            juce::Range<float> range;
            int numFiles;
        };
        std::vector<Group> groups;
        juce::Array<juce::File> decodeOrder;
    };

    /** Any thread: groups the files by token. */
    Plan plan (const juce::Array<juce::File>& audioFiles);

    /** Any thread: path order ignoring case, the order used whenever files are sorted. */
    bool pathLessIgnoringCase (const juce::File& a, const juce::File& b);
}
