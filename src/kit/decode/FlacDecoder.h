#pragma once

#include "model/SampleLayer.h"

#include <memory>

/** Decodes FLAC files with the system's libFLAC.

    JUCE's FLAC reader ignores the decoder's error callback, so a damaged frame comes out as
    silence and a broken file loads as seconds of nothing. Here any reported error, a failed
    MD5 check or fewer frames than the stream header promises refuses the file. Any thread;
    each call has its own decoder. */
namespace FlacDecoder
{
    /** The decoded file, or null when it is not FLAC, is damaged or holds nothing.
        maxFrames bounds what a lying header can make us allocate. */
    std::unique_ptr<LayerSample> decode (const juce::File& file, juce::int64 maxFrames);
}
