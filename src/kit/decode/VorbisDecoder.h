#pragma once

#include "model/SampleLayer.h"

#include <memory>

/** Decodes Ogg Vorbis files with the system's libvorbisfile.

    JUCE's Ogg reader fills a stream's holes and read errors with silence; here any error the
    decoder reports (a damaged page, a broken link) refuses the file, as do a file cut short
    (its last page does not end the stream) and a chained stream that changes its channel
    count or rate. Any thread; each call has its own decoder. */
namespace VorbisDecoder
{
    /** The decoded file, or null when it is not Ogg Vorbis, is damaged or holds nothing.
        maxFrames bounds what the stream can make us allocate. */
    std::unique_ptr<LayerSample> decode (const juce::File& file, juce::int64 maxFrames);
}
