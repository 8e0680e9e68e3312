#pragma once

#include "model/SampleLayer.h"

#include <cstdint>
#include <memory>

/** Decoded frames held at the precision of the file they came from (see SamplePrecision): a
    16-bit file takes two bytes a sample, a 24-bit one three, rather than the four of float.
    What the decoders share to fill a LayerSample that way. Any thread but the audio thread. */
namespace PackedFrames
{
    /** any: the precision integer samples of `bits` bits are held at: int16 up to 16 bits,
        int24 up to 24, float beyond (32-bit integers would lose their low bits either way). */
    SamplePrecision forIntegerBits (int bits) noexcept;

    /** any: bytes one sample takes at a precision. */
    int bytesPerSample (SamplePrecision precision) noexcept;

    /** any: gives the sample room for `frames` frames of `channels` channels at `precision`
        (buffer or packed, the other emptied); false when that much cannot be had. */
    bool allocate (LayerSample& sample, SamplePrecision precision, int channels, int frames);

    /** any: stores `count` integers of `bits` bits (right-justified, as FLAC gives them) at
        frame `start` of a packed channel. */
    void storeIntegers (LayerSample& sample, int channel, int start, const std::int32_t* values, int count, int bits) noexcept;

    /** any: stores `count` integers using the full 32-bit range (as JUCE's and libsndfile's
        integer reads give them, whatever the file's width) at frame `start` of a packed channel. */
    void storeFullRange (LayerSample& sample, int channel, int start, const int* values, int count) noexcept;

    /** any: a float sample whose every value is a 16-bit (else 24-bit) integer step, as a
        16- or 24-bit source gives them, held packed instead; left as it is otherwise. */
    void packWhereExact (LayerSample& sample);

    /** any: frames [first, first + count) of a sample, at its precision; null when the memory
        cannot be had. The caller has bounded the stretch to the sample. */
    std::unique_ptr<LayerSample> stretch (const LayerSample& sample, int first, int count);
}
