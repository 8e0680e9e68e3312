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

    /** Any thread: decodes the files (in parallel) and groups them into layers sorted by
        velocityLow. Files that cannot be read are skipped; a layer with none is dropped. */
    std::unique_ptr<LayerSet> build (const juce::Array<juce::File>& audioFiles, juce::AudioFormatManager& formatManager);

    /** Any thread: the one-layer, full-range set for a single decoded file. */
    std::unique_ptr<LayerSet> singleSample (std::unique_ptr<LayerSample> sample);

    /** Any thread: path order ignoring case, the order used whenever files are sorted. */
    bool pathLessIgnoringCase (const juce::File& a, const juce::File& b);
}
