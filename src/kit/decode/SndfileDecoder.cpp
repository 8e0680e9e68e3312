#include "kit/decode/SndfileDecoder.h"
#include "kit/decode/PackedFrames.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace
{
    constexpr int maxChannels = 64;
    constexpr int framesPerRead = 4096;

    bool startsWith (const juce::uint8* b, size_t n, size_t offset, const void* id, size_t idBytes)
    {
        return n >= offset + idBytes && std::memcmp (b + offset, id, idBytes) == 0;
    }

    juce::uint32 le32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 le16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }

    // Sony Wave64 opens with the GUIDs of its "riff" and "wave" chunks.
    const juce::uint8 w64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    const juce::uint8 w64Wave[16] = { 'w', 'a', 'v', 'e', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

    /** Whether JUCE's WAV reader takes this WAV's data (plain PCM of whole bytes up to 32 bits,
        or 32-bit float); true too when the format chunk is not in the bytes at hand, so such a
        file keeps the path it always had. */
    bool isPlainWav (const juce::uint8* b, size_t n)
    {
        for (size_t pos = 12; pos + 8 <= n;)
        {
            const auto size = (size_t) le32 (b + pos + 4);
            if (std::memcmp (b + pos, "fmt ", 4) == 0)
            {
                if (size < 16 || pos + 8 + 16 > n)
                    return true;   // damaged: the vetted path refuses it
                const auto* f = b + pos + 8;
                auto tag = le16 (f);
                const auto bits = le16 (f + 14);
                // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID.
                if (tag == 0xfffe && size >= 40 && pos + 8 + 26 <= n)
                    tag = le16 (f + 24);
                return (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
                    || (tag == 3 && bits == 32)
                    || tag == 0xfffe;   // an extensible chunk cut short: the vetted path decides
            }
            if (size > n)
                break;
            pos += 8 + size + (size & 1);
        }
        return true;
    }

    bool isContainerRead (int format)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64:
            case SF_FORMAT_W64: case SF_FORMAT_CAF: case SF_FORMAT_AU: case SF_FORMAT_VOC:
                return true;
            default:
                return false;
        }
    }

    /** An open handle on a regular file, closed with it. The descriptor is checked after it is
        opened (without blocking), so that a path swapped for a FIFO is still refused. */
    struct Handle
    {
        explicit Handle (const juce::File& file)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat st {};
            if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_size <= 0
                || ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK) != 0)
            {
                ::close (fd);
                return;
            }
            fileBytes = (juce::int64) st.st_size;
            {
                // A failed open copies its log into libsndfile's one global error buffer, so
                // decoding threads that open damaged files at once would write it together.
                // Opens are taken one at a time; reading an open file needs no lock.
                static std::mutex opening;
                const std::lock_guard<std::mutex> one (opening);
                sf = sf_open_fd (fd, SFM_READ, &info, SF_TRUE);   // closes fd, opened or not
            }
            if (sf != nullptr && ! isContainerRead (info.format))
            {
                sf_close (sf);
                sf = nullptr;
            }
        }

        ~Handle()
        {
            if (sf != nullptr)
                sf_close (sf);
        }

        Handle (const Handle&) = delete;
        Handle& operator= (const Handle&) = delete;

        SNDFILE* sf = nullptr;
        SF_INFO info {};
        juce::int64 fileBytes = 0;
    };
}

bool SndfileDecoder::handles (const void* head, size_t n)
{
    const auto* b = static_cast<const juce::uint8*> (head);
    if ((startsWith (b, n, 0, "RIFF", 4) || startsWith (b, n, 0, "RF64", 4)) && startsWith (b, n, 8, "WAVE", 4))
        return ! isPlainWav (b, n);
    return (startsWith (b, n, 0, w64Riff, 16) && startsWith (b, n, 24, w64Wave, 16))
        || startsWith (b, n, 0, "caff", 4)
        || startsWith (b, n, 0, ".snd", 4) || startsWith (b, n, 0, "dns.", 4)
        || startsWith (b, n, 0, "Creative Voice File\x1a", 20);
}

juce::String SndfileDecoder::kindName (const void* head, size_t n)
{
    if (! handles (head, n))
        return {};
    const auto* b = static_cast<const juce::uint8*> (head);
    if (startsWith (b, n, 0, "caff", 4)) return "CAF";
    if (startsWith (b, n, 0, w64Riff, 16)) return "W64";
    if (startsWith (b, n, 0, "Creative", 8)) return "VOC";
    if (startsWith (b, n, 0, ".snd", 4) || startsWith (b, n, 0, "dns.", 4)) return "AU";
    return "WAV";
}

namespace
{
    /** Encodings whose every sample is a 16- or 24-bit integer once decoded are held at that
        width; the rest (32-bit, float, the wider codecs) as float. */
    SamplePrecision precisionOf (int format)
    {
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW:
            case SF_FORMAT_IMA_ADPCM:
            case SF_FORMAT_MS_ADPCM:  return SamplePrecision::int16;
            case SF_FORMAT_PCM_24:    return SamplePrecision::int24;
            default:                  return SamplePrecision::float32;
        }
    }
}

SndfileDecoder::Shape SndfileDecoder::shapeOf (const juce::File& file)
{
    Handle h (file);
    if (h.sf == nullptr || h.info.frames <= 0 || h.info.channels <= 0)
        return {};
    return { (juce::int64) h.info.frames, h.info.channels, PackedFrames::bytesPerSample (precisionOf (h.info.format)) };
}

std::unique_ptr<LayerSample> SndfileDecoder::decode (const juce::File& file)
{
    Handle h (file);
    if (h.sf == nullptr)
        return nullptr;
    const int channels = h.info.channels;
    const double rate = (double) h.info.samplerate;
    if (channels < 1 || channels > maxChannels || ! (rate > 0.0) || h.info.frames <= 0)
        return nullptr;

    // Never allocate for frames the file cannot hold, whatever its header claims.
    const auto bound = h.fileBytes * maxSamplesPerByte / channels;
    const auto frames = juce::jmin ((juce::int64) h.info.frames, bound, (juce::int64) std::numeric_limits<juce::int32>::max());
    if (frames <= 0)
        return nullptr;

    auto sample = std::make_unique<LayerSample>();
    const auto precision = precisionOf (h.info.format);
    if (! PackedFrames::allocate (*sample, precision, channels, (int) frames))
        throw std::bad_alloc();
    std::vector<float> interleaved;
    std::vector<int> integers, plane;
    if (precision == SamplePrecision::float32)
    {
        interleaved.resize ((size_t) framesPerRead * (size_t) channels);
    }
    else
    {
        integers.resize ((size_t) framesPerRead * (size_t) channels);
        plane.resize ((size_t) framesPerRead);
    }
    juce::int64 done = 0;
    while (done < frames)
    {
        const auto wanted = juce::jmin ((juce::int64) framesPerRead, frames - done);
        if (precision != SamplePrecision::float32)
        {
            // Integers full range, whatever the encoding's width, narrowed to the held one.
            const auto got = (juce::int64) sf_readf_int (h.sf, integers.data(), (sf_count_t) wanted);
            if (got <= 0)
                break;
            for (int c = 0; c < channels; ++c)
            {
                for (juce::int64 i = 0; i < got; ++i)
                    plane[(size_t) i] = integers[(size_t) (i * channels + c)];
                PackedFrames::storeFullRange (*sample, c, (int) done, plane.data(), (int) got);
            }
            done += got;
            continue;
        }
        const auto got = (juce::int64) sf_readf_float (h.sf, interleaved.data(), (sf_count_t) wanted);
        if (got <= 0)
            break;
        for (int c = 0; c < channels; ++c)
        {
            auto* out = sample->buffer.getWritePointer (c, (int) done);
            for (juce::int64 i = 0; i < got; ++i)
                out[i] = interleaved[(size_t) (i * channels + c)];
        }
        done += got;
    }
    // A decoding error (a damaged ADPCM block, a broken chunk) refuses the file; running out of
    // audio early keeps what was there, as for a WAV cut short.
    if (sf_error (h.sf) != SF_ERR_NO_ERROR || done <= 0)
        return nullptr;
    sample->sampleRate = rate;
    sample->file = file;
    if (done < frames)
    {
        if (precision == SamplePrecision::float32)
            sample->buffer.setSize (channels, (int) done, true);
        else if (auto shorter = PackedFrames::stretch (*sample, 0, (int) done))
            return shorter;
        else
            throw std::bad_alloc();
    }
    return sample;
}
