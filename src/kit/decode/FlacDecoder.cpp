/*
 * Decodes a FLAC file front to back into one LayerSample by running libFLAC's stream decoder with
 * callbacks that share a single Decoding as their context. readMetadata has to accept the stream
 * header first, because writeFrame refuses frames until channel count, bit depth and rate are set;
 * writeFrame then appends the integers to one plane per channel. Problems met on the way mostly
 * end up in a sticky flag, and decode judges the result once the decoder has finished. Only then
 * are the planes converted into the sample.
 */
#include "kit/decode/FlacDecoder.h"
#include "kit/decode/PackedFrames.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace
{
    struct Decoding
    {
        juce::FileInputStream* in = nullptr;
        juce::int64 maxFrames = 0;
        // Stays 0 until a stream header is accepted; writeFrame, readMetadata and decode all test
        // it for that.
        unsigned channels = 0;
        unsigned bitsPerSample = 0;
        unsigned rate = 0;
        FLAC__uint64 promisedFrames = 0;     // 0: the header does not say
        // Up to 24 bits, the integers as they come (a plane per channel, widened to the held
        // precision when the sample is made); float only beyond.
        std::vector<std::vector<std::int32_t>> planes;
        // Set by the callbacks and never cleared, so one problem refuses the file even if libFLAC
        // goes on to the end.
        bool failed = false;
    };

    FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
    {
        auto& d = *static_cast<Decoding*> (context);
        // A read of zero bytes would return 0 and pass for the end of the file.
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        // At most 1 MiB per call keeps the cast to int in range; a short read is fine, since
        // *bytes reports what was delivered.
        const auto got = d.in->read (buffer, (int) std::min (*bytes, (size_t) (1 << 20)));
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = (size_t) got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const buffer[], void* context)
    {
        auto& d = *static_cast<Decoding*> (context);
        const auto& h = frame->header;
        // Every frame must keep the shape the stream header announced.
        if (d.channels == 0 || h.channels != d.channels || h.bits_per_sample != d.bitsPerSample
            || h.sample_rate != d.rate)
        {
            d.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // All planes grow together, so the first stands for them all. The test comes before the
        // copy: with maxFrames 10000 and 8192 frames held, a block of 4096 would make 12288 and is
        // refused without growing anything.
        if ((juce::int64) (d.planes[0].size() + h.blocksize) > d.maxFrames)
        {
            d.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (unsigned c = 0; c < d.channels; ++c)
            d.planes[c].insert (d.planes[c].end(), buffer[c], buffer[c] + h.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void readMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
    {
        auto& d = *static_cast<Decoding*> (context);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        // A non-zero channel count here means a second stream header, which is refused too.
        if (d.channels != 0 || info.channels < 1 || info.bits_per_sample < 4 || info.bits_per_sample > 32
            || info.sample_rate == 0)
        {
            d.failed = true;
            return;
        }
        d.channels = info.channels;
        d.bitsPerSample = info.bits_per_sample;
        d.rate = info.sample_rate;
        d.promisedFrames = info.total_samples;
        d.planes.resize (d.channels);
        // Reserve what the header promises, but never more than the file can hold.
        const auto reserve = (size_t) std::min ((juce::int64) std::min (info.total_samples, (FLAC__uint64) std::numeric_limits<juce::int32>::max()),
                                                d.maxFrames);
        // An unknown total is 0, which reserves nothing; the planes then grow as frames arrive.
        for (auto& plane : d.planes)
            plane.reserve (reserve);
    }

    void reportError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
    {
        static_cast<Decoding*> (context)->failed = true;
    }

    FLAC__bool atEnd (const FLAC__StreamDecoder*, void* context)
    {
        return static_cast<Decoding*> (context)->in->isExhausted();
    }

    struct DecoderHandle
    {
        DecoderHandle() : decoder (FLAC__stream_decoder_new()) {}
        ~DecoderHandle()
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }
        FLAC__StreamDecoder* decoder;
    };
}

std::unique_ptr<LayerSample> FlacDecoder::decode (const juce::File& file, juce::int64 maxFrames)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    DecoderHandle handle;
    if (handle.decoder == nullptr)
        return nullptr;

    Decoding d;
    d.in = &in;
    d.maxFrames = std::min (maxFrames, (juce::int64) std::numeric_limits<juce::int32>::max());

    // Has to be set before init. libFLAC skips the check when the header carries no signature, and
    // finish() then reports no mismatch.
    FLAC__stream_decoder_set_md5_checking (handle.decoder, true);
    if (FLAC__stream_decoder_init_stream (handle.decoder, readBytes, nullptr, nullptr, nullptr, atEnd,
                                          writeFrame, readMetadata, reportError, &d)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return nullptr;

    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (handle.decoder) != 0;
    // Read before finish(), which resets the decoder and its state.
    const auto state = FLAC__stream_decoder_get_state (handle.decoder);
    // finish() reports a mismatch against the MD5 signature of the original audio.
    const bool md5Matches = FLAC__stream_decoder_finish (handle.decoder) != 0;

    if (! decoded || d.failed || ! md5Matches || state != FLAC__STREAM_DECODER_END_OF_STREAM
        || d.channels == 0 || d.planes.empty() || d.planes[0].empty())
        return nullptr;

    const auto frames = d.planes[0].size();
    // A file cut short ends cleanly at a frame boundary; only the header can tell.
    if (d.promisedFrames != 0 && d.promisedFrames != (FLAC__uint64) frames)
        return nullptr;

    auto sample = std::make_unique<LayerSample>();
    const auto precision = PackedFrames::forIntegerBits ((int) d.bitsPerSample);
    // Null is kept for a refused file; running out of memory throws instead.
    if (! PackedFrames::allocate (*sample, precision, (int) d.channels, (int) frames))
        throw std::bad_alloc();
    for (unsigned c = 0; c < d.channels; ++c)
    {
        auto& plane = d.planes[c];
        if (precision == SamplePrecision::float32)
        {
            // Maps full scale to -1..1: at 32 bits the divisor is 2147483648, so -2147483648
            // becomes -1.0. The shift needs 1u, as 1 << 31 does not fit a signed int.
            const float scale = 1.0f / (float) (1u << (d.bitsPerSample - 1));
            auto* dest = sample->buffer.getWritePointer ((int) c);
            for (size_t i = 0; i < frames; ++i)
                dest[i] = (float) plane[i] * scale;
        }
        else
        {
            PackedFrames::storeIntegers (*sample, (int) c, 0, plane.data(), (int) frames, (int) d.bitsPerSample);
        }
        // Each plane goes as soon as it is held: the peak is one plane more than the sample.
        std::vector<std::int32_t>().swap (plane);
    }
    sample->sampleRate = (double) d.rate;
    sample->file = file;
    return sample;
}
