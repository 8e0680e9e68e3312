#include "kit/decode/Mp3Decoder.h"

#include <mpg123.h>

#include <limits>
#include <vector>

namespace
{
    // No compressed file holds more samples than this per byte; beyond it the stream is garbage
    // that could only make us allocate without bound.
    constexpr juce::int64 maxSamplesPerByte = 1024;
    constexpr int maxChannels = 2;

    struct Handle
    {
        Handle()
        {
            static const bool initialised = [] { mpg123_init(); return true; }();
            (void) initialised;
            int error = MPG123_OK;
            mh = mpg123_new (nullptr, &error);
        }
        ~Handle()
        {
            if (mh != nullptr)
            {
                mpg123_close (mh);
                mpg123_delete (mh);
            }
        }
        mpg123_handle* mh = nullptr;
    };
}

std::unique_ptr<LayerSample> Mp3Decoder::decode (const juce::File& file)
{
    const auto fileBytes = file.getSize();
    if (fileBytes <= 0)
        return nullptr;

    Handle handle;
    auto* mh = handle.mh;
    if (mh == nullptr)
        return nullptr;

    // No resync: a decoder that skips over a damaged stretch would hand back a file with a
    // hole in it; losing sync refuses the file instead.
    mpg123_param (mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0);
    mpg123_format_none (mh);
    for (long rate : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
        mpg123_format (mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_open (mh, file.getFullPathName().toRawUTF8()) != MPG123_OK)
        return nullptr;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (mh, &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || channels < 1 || channels > maxChannels || encoding != MPG123_ENC_FLOAT_32)
        return nullptr;
    // The format stays fixed from here on, whatever later frames claim.
    mpg123_format_none (mh);
    mpg123_format (mh, rate, channels, MPG123_ENC_FLOAT_32);

    // Asked before decoding: afterwards the decoder reports what it found instead.
    const auto stated = mpg123_length (mh);

    const juce::int64 maxSamples = std::min ((juce::int64) std::numeric_limits<int>::max(), fileBytes * maxSamplesPerByte);
    std::vector<float> interleaved;
    std::vector<unsigned char> chunk (65536);

    for (;;)
    {
        size_t done = 0;
        const int result = mpg123_read (mh, chunk.data(), chunk.size(), &done);
        const auto samples = done / sizeof (float);
        if ((juce::int64) (interleaved.size() + samples) > maxSamples)
            return nullptr;
        const auto* values = reinterpret_cast<const float*> (chunk.data());
        interleaved.insert (interleaved.end(), values, values + samples);

        if (result == MPG123_DONE)
            break;
        if (result == MPG123_NEW_FORMAT || result == MPG123_OK)
            continue;
        return nullptr;   // a decoding error: the file is damaged
    }

    const auto frames = (int) (interleaved.size() / (size_t) channels);
    if (frames <= 0)
        return nullptr;

    // With an Info/Xing header the stream states its length; a file cut short decodes less.
    if (stated > 0 && (juce::int64) frames < (juce::int64) stated)
        return nullptr;

    auto sample = std::make_unique<LayerSample>();
    sample->buffer.setSize (channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        auto* out = sample->buffer.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            out[i] = interleaved[(size_t) (i * channels + c)];
    }
    sample->sampleRate = (double) rate;
    sample->file = file;
    return sample;
}
