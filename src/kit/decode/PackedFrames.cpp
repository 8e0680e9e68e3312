/*
 * Turns decoded audio into compact little-endian integers, one channel's frames after another's,
 * or leaves it as float. allocate fixes a sample's precision and dimensions, and the store
 * functions then find their place from those fields, so it has to run first. Integer sources are
 * shifted to the held width and written byte by byte. Float samples are scanned and packed only if
 * no value would change, while stretch copies a range of frames without converting it.
 */
#include "kit/decode/PackedFrames.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
    // Needs packedFrames and precision already set, and checks no bounds. With 100 frames at
    // int24, channel 1, frame 5 starts at byte (100 + 5) * 3 = 315.
    std::uint8_t* at (LayerSample& s, int channel, int frame) noexcept
    {
        const auto width = (std::size_t) PackedFrames::bytesPerSample (s.precision);
        return s.packed.get() + ((std::size_t) channel * (std::size_t) s.packedFrames + (std::size_t) frame) * width;
    }

    void put (std::uint8_t* p, std::int32_t v, int width) noexcept
    {
        p[0] = (std::uint8_t) (v & 0xff);
        p[1] = (std::uint8_t) ((v >> 8) & 0xff);
        if (width == 3)
            p[2] = (std::uint8_t) ((v >> 16) & 0xff);
    }

    /** Whether every value of the buffer is a whole number of steps of 1 / scale, in range. */
    bool allSteps (const juce::AudioBuffer<float>& b, float scale)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const auto* p = b.getReadPointer (c);
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float v = p[i] * scale;
                // The negated range test also turns away NaN, which fails every comparison. At
                // scale 32768, 0.5 becomes 16384 and passes, while 1.0 becomes 32768, one above
                // the top step, and fails.
                if (! (v >= -scale && v <= scale - 1.0f) || v != std::nearbyint (v))
                    return false;
            }
        }
        return true;
    }
}

SamplePrecision PackedFrames::forIntegerBits (int bits) noexcept
{
    if (bits <= 16)
        return SamplePrecision::int16;
    if (bits <= 24)
        return SamplePrecision::int24;
    return SamplePrecision::float32;
}

int PackedFrames::bytesPerSample (SamplePrecision precision) noexcept
{
    return precision == SamplePrecision::int16 ? 2 : precision == SamplePrecision::int24 ? 3 : (int) sizeof (float);
}

bool PackedFrames::allocate (LayerSample& sample, SamplePrecision precision, int channels, int frames)
{
    if (channels <= 0 || frames <= 0)
        return false;
    try
    {
        // Set before the room is obtained, so after a false return the sample no longer describes
        // its earlier contents.
        sample.precision = precision;
        if (precision == SamplePrecision::float32)
        {
            sample.packed.free();
            sample.packedChannels = sample.packedFrames = 0;
            sample.buffer.setSize (channels, frames);
            return true;
        }
        sample.buffer.setSize (0, 0);
        // Widened before multiplying, since the byte count can pass the range of int even when the
        // frame count does not.
        const auto bytes = (std::size_t) channels * (std::size_t) frames * (std::size_t) bytesPerSample (precision);
        sample.packed.free();
        sample.packed.malloc (bytes);
        if (sample.packed == nullptr)
            return false;
        sample.packedChannels = channels;
        sample.packedFrames = frames;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void PackedFrames::storeIntegers (LayerSample& sample, int channel, int start, const std::int32_t* values, int count, int bits) noexcept
{
    const int width = bytesPerSample (sample.precision);
    // 12 bits held in 16 give a shift of 4, so 0x7ff is stored as 0x7ff0. A negative shift drops
    // low bits instead.
    const int shift = width * 8 - bits;   // a narrower source fills the top bits, as a wider one would
    auto* p = at (sample, channel, start);
    for (int i = 0; i < count; ++i, p += width)
        put (p, shift >= 0 ? (std::int32_t) ((std::uint32_t) values[i] << shift) : values[i] >> -shift, width);
}

void PackedFrames::storeFullRange (LayerSample& sample, int channel, int start, const int* values, int count) noexcept
{
    const int width = bytesPerSample (sample.precision);
    // The top bytes are kept and the rest cut off, not rounded: 0x12345678 becomes 0x1234 at int16
    // and 0x123456 at int24.
    const int shift = 32 - width * 8;
    auto* p = at (sample, channel, start);
    for (int i = 0; i < count; ++i, p += width)
        put (p, values[i] >> shift, width);
}

void PackedFrames::packWhereExact (LayerSample& sample)
{
    if (sample.precision != SamplePrecision::float32 || sample.buffer.getNumSamples() <= 0)
        return;
    // The narrower width is tried first because every 16-bit step is also a 24-bit one. A value of
    // 1/65536 scales to 0.5 and fails the first test, then to 128 and passes the second.
    const auto precision = allSteps (sample.buffer, 32768.0f) ? SamplePrecision::int16
                         : allSteps (sample.buffer, 8388608.0f) ? SamplePrecision::int24
                         : SamplePrecision::float32;
    if (precision == SamplePrecision::float32)
        return;

    // Filled separately, so a failed allocation leaves the original float data untouched.
    LayerSample packed;
    if (! allocate (packed, precision, sample.buffer.getNumChannels(), sample.buffer.getNumSamples()))
        return;   // kept as float: it fits as it is
    const float scale = precision == SamplePrecision::int16 ? 32768.0f : 8388608.0f;
    const int width = bytesPerSample (precision);
    for (int c = 0; c < sample.buffer.getNumChannels(); ++c)
    {
        const auto* src = sample.buffer.getReadPointer (c);
        auto* p = at (packed, c, 0);
        for (int i = 0; i < sample.buffer.getNumSamples(); ++i, p += width)
            put (p, (std::int32_t) std::lrint (src[i] * scale), width);
    }
    sample.packed = std::move (packed.packed);
    sample.packedChannels = packed.packedChannels;
    sample.packedFrames = packed.packedFrames;
    sample.precision = precision;
    // Emptied last, as the loop above reads from it.
    sample.buffer.setSize (0, 0);
}

std::unique_ptr<LayerSample> PackedFrames::stretch (const LayerSample& sample, int first, int count)
{
    auto part = std::make_unique<LayerSample>();
    if (! allocate (*part, sample.precision, sample.getNumChannels(), count))
        return nullptr;
    for (int c = 0; c < sample.getNumChannels(); ++c)
    {
        if (sample.precision == SamplePrecision::float32)
        {
            part->buffer.copyFrom (c, 0, sample.buffer, c, first, count);
            continue;
        }
        const auto width = (std::size_t) bytesPerSample (sample.precision);
        // Each channel is contiguous, so one copy per channel is enough.
        std::memcpy (at (*part, c, 0),
                     sample.packed.get() + ((std::size_t) c * (std::size_t) sample.packedFrames + (std::size_t) first) * width,
                     (std::size_t) count * width);
    }
    part->sampleRate = sample.sampleRate;
    part->file = sample.file;
    part->ref = sample.ref;
    return part;
}
