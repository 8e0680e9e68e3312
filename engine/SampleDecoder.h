#pragma once

#include "SampleLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Decodes whole audio files into LayerSamples, refusing what a damaged header would turn into
    a crash, a hang or a huge allocation. Runs on the message thread or on the loader's worker
    threads; never on the audio thread.
*/
namespace SampleDecoder
{
    /** The extensions a loader accepts, lower case with the dot. */
    const juce::StringArray& acceptedExtensions();

    /** Any thread: true when the file's lower-cased extension is an accepted one. */
    bool hasAcceptedExtension (const juce::File& file);

    /** Any thread: the decoded file, or null when it cannot be read or is refused. */
    std::unique_ptr<LayerSample> decode (const juce::File& file, juce::AudioFormatManager& formatManager);

    /** Any thread: decodes every file, using all cores; the result has one entry per file, in
        the same order (null where a file could not be read). Returns once all are done. */
    std::vector<std::unique_ptr<LayerSample>> decodeAll (const juce::Array<juce::File>& files,
                                                         juce::AudioFormatManager& formatManager);
}
