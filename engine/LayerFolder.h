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

    /** Any thread: true for a file a folder listing takes: an accepted extension, a name that
        does not start with "." (hidden files, such as the "._Kick.wav" AppleDouble files
        macOS leaves behind) and a regular file once links are followed (never a FIFO that
        would block the load). */
    bool isListableAudioFile (const juce::File& file);

    /** Any thread: the listable audio files directly inside the folder, in naturalLess order. */
    juce::Array<juce::File> listAudioFiles (const juce::File& folder);

    /** Any thread: natural order ignoring case, the same on every machine (no locale):
        runs of digits compare by value ("Snare_2" before "Snare_10"), other characters by
        their lower-cased code point. Names equal that way are ordered by fewer leading zeros,
        then by raw code points, so that distinct names never tie. */
    bool naturalLess (const juce::String& a, const juce::String& b);

    /** Any thread: naturalLess on the full paths; the order used whenever files are sorted. */
    bool naturalLess (const juce::File& a, const juce::File& b);

    /** How a folder's files become layers: the groups in token order, and the order in which
        their files are decoded (and so added as round-robin variations): naturalLess within
        each group, whatever order the files were given in. */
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

    /** Any thread: the same as naturalLess on files; kept for the callers that sort with it. */
    bool pathLessIgnoringCase (const juce::File& a, const juce::File& b);
}
