#pragma once

#include "model/SampleLayer.h"

#include <memory>

/** Decodes, with the system's libsndfile, the sample formats the other decoders leave: W64,
    CAF, AU and VOC files, and WAVs whose data is not plain PCM of 8 to 32 bits or 32-bit float
    (64-bit float, a-law, u-law, IMA and MS ADPCM). Any thread but the audio thread; each call
    opens its own handle. */
namespace SndfileDecoder
{
    /** Any thread: whether the start of a file (its first bytes, as many as are at hand) names
        a file this decoder reads rather than another. */
    bool handles (const void* head, size_t numBytes);

    /** Any thread: "CAF", "W64", "AU", "VOC" or "WAV" for a start handles() takes, else empty. */
    juce::String kindName (const void* head, size_t numBytes);

    /** Any thread: frames and channels as the file's header states them (zero when it cannot
        be opened or is not one this decoder reads). Reads the header only. */
    struct Shape
    {
        juce::int64 frames = 0;
        int channels = 0;
        int bytesPerSample = 4;   // as decode() holds it: 16- and 24-bit encodings at their width
    };
    Shape shapeOf (const juce::File& file);

    /** The most samples (frames times channels) a byte of these files decodes to: ADPCM and
        GSM carry two to five a byte, everything else at most one. Bounds what a lying header
        can make a load allocate. */
    inline constexpr juce::int64 maxSamplesPerByte = 8;

    /** Any thread: the decoded file, or null when it is not one this decoder reads, is damaged,
        holds nothing, has more than 64 channels or states a rate that is not a positive number.
        A file whose audio stops short of what its header promises keeps what it holds. The
        caller has checked that the path is a regular file; it is opened once and checked again. */
    std::unique_ptr<LayerSample> decode (const juce::File& file);
}
