#pragma once

#include <juce_core/juce_core.h>

/** Vets an MP3 file before JUCE's decoder sees it.

    That decoder indexes past its arrays on intensity-stereo frames and trusts every header it
    meets. A file passes when, after an optional ID3v2 tag, it is a run of consecutive, complete
    MPEG audio layer III frames of one version and sample rate, without intensity stereo, and
    ends at most in a tag or zero padding. Real encoders write exactly that. */
namespace Mp3FrameCheck
{
    /** Any thread. */
    bool isSafeToOpen (const juce::File& file);

    /** Any thread: the same on the file's bytes. */
    bool isSafeToOpen (const juce::uint8* data, size_t numBytes);
}
