#pragma once

#include "model/SampleLayer.h"

#include <memory>

/** Decodes MP3 files with the system's libmpg123.

    JUCE's own MP3 decoder writes past its arrays on damaged frames (found by fuzzing the
    loader), and what it will latch onto cannot be vetted from outside; libmpg123 is the
    hardened decoder the platform ships. Any thread; each call has its own decoder handle. */
namespace Mp3Decoder
{
    /** The decoded file, or null when it is not MPEG audio, is damaged (the decoder loses
        sync or reports an error, or the stream is shorter than its header says) or holds nothing. */
    std::unique_ptr<LayerSample> decode (const juce::File& file);
}
