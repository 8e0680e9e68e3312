#pragma once

#include "model/SampleLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Decodes whole audio files into LayerSamples, refusing what a damaged header would turn into
    a crash, a hang or a huge allocation, and what a damaged stream would turn into silence or
    into values the voices cannot play (NaN, infinity). Files are told apart by their content,
    not their name: an AIFF called "kick.wav" decodes as the AIFF it is. Runs on the message
    thread or on the loader's worker threads; never on the audio thread.
*/
namespace SampleDecoder
{
    /** The extensions a loader accepts, lower case with the dot. */
    const juce::StringArray& acceptedExtensions();

    /** Any thread: true when the file's lower-cased extension is an accepted one. */
    bool hasAcceptedExtension (const juce::File& file);

    /** Any thread: true when the path names a regular file once links are followed. A FIFO,
        a device or a socket is not one, and opening it could block a load for ever. */
    bool isRegularFile (const juce::File& file);

    /** Any thread: true when every sample of the buffer is a finite number. */
    bool hasOnlyFiniteSamples (const juce::AudioBuffer<float>& buffer);

    /** Any thread: the decoded file, or null when it cannot be read or is refused (not a
        regular file, an unknown or damaged stream, a decoder error, a NaN or infinite sample).
        The format manager supplies the WAV and AIFF readers when it has them registered;
        FLAC, Ogg Vorbis and MP3 go to the system decoders, which report damage; W64, CAF, AU,
        VOC and the WAV encodings JUCE does not read go to libsndfile (SndfileDecoder). */
    std::unique_ptr<LayerSample> decode (const juce::File& file, juce::AudioFormatManager& formatManager);

    /** Any thread: why decode() refused a regular file, for a load report: "WavPack files are
        not supported" (by content, or by the .wv name when the content shows nothing), or that
        it is not readable audio, naming the kind its content shows. Reads 64 KiB at most. */
    juce::String describeRefusal (const juce::File& file);

    /** Any thread: decodes every file, using all cores; the result has one entry per file, in
        the same order (null where a file could not be read). Returns once all are done. */
    std::vector<std::unique_ptr<LayerSample>> decodeAll (const juce::Array<juce::File>& files,
                                                         juce::AudioFormatManager& formatManager);
}
