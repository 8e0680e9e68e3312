#include "kit/decode/DecodedSize.h"
#include "kit/decode/PackedFrames.h"
#include "kit/decode/SndfileDecoder.h"
#include "kit/decode/WavHeaderCheck.h"
#include "kit/formats/Sf2File.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr int headBytes = 1 << 16;
    constexpr juce::int64 bytesPerDecodedSample = (juce::int64) sizeof (float);

    // The most frames a byte of each compressed codec can come to. MPEG audio's smallest frames
    // (8 kbit/s at 24 kHz, stereo) give 48 frames a byte; the decoders' own bound on FLAC and
    // Vorbis (SampleDecoder) is 1024, reached only by a stream that states no length.
    constexpr juce::int64 mpegFramesPerByte = 48;
    constexpr juce::int64 losslessFramesPerByte = 1024;
    constexpr juce::int64 worstChannels = 2;   // the decoders give one or two

    /** What a header says: frames and channels (zero when it does not say). */
    struct Shape
    {
        juce::int64 frames = 0;
        juce::int64 channels = 0;
        juce::int64 bytesPerSample = bytesPerDecodedSample;   // as held: integers keep their width
        bool known() const noexcept { return frames > 0 && channels > 0; }
    };

    /** Bytes a sample of `bits`-bit integers is held in (see PackedFrames). */
    juce::int64 heldBytes (int bits)
    {
        return PackedFrames::bytesPerSample (PackedFrames::forIntegerBits (bits));
    }

    juce::uint32 le32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint16 le16 (const juce::uint8* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
    juce::uint32 be32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3]; }
    juce::uint16 be16 (const juce::uint8* p) { return (juce::uint16) ((p[0] << 8) | p[1]); }

    bool idAt (const juce::MemoryBlock& b, size_t offset, const char* id)
    {
        const auto n = std::strlen (id);
        return b.getSize() >= offset + n && std::memcmp (static_cast<const char*> (b.getData()) + offset, id, n) == 0;
    }

    Shape wavShape (const juce::File& file, const juce::MemoryBlock& head)
    {
        const auto check = WavHeaderCheck::inspect (file);
        if (! check.safe || check.dataBytesPresent <= 0)
            return {};
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        for (size_t pos = 12; pos + 8 <= head.getSize();)
        {
            const auto size = (size_t) le32 (b + pos + 4);
            if (idAt (head, pos, "fmt ") && size >= 16 && pos + 8 + 16 <= head.getSize())
            {
                // Frames as the decoder counts them (channels times whole bytes per sample).
                const juce::int64 channels = le16 (b + pos + 10);
                const int bits = le16 (b + pos + 22);
                const juce::int64 bytesPerSample = juce::jmax (1, bits / 8);
                if (channels == 0)
                    return {};
                // Integer PCM is held at its width; float (tag 3, or so in an extensible header) as float.
                auto tag = le16 (b + pos + 8);
                if (tag == 0xfffe && size >= 40 && pos + 8 + 26 <= head.getSize())
                    tag = le16 (b + pos + 8 + 24);
                const auto held = tag == 1 ? heldBytes (bits) : bytesPerDecodedSample;
                return { check.dataBytesPresent / (channels * bytesPerSample), channels, held };
            }
            pos += 8 + size + (size & 1);
        }
        return {};
    }

    Shape aiffShape (const juce::MemoryBlock& head)
    {
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        for (size_t pos = 12; pos + 8 <= head.getSize();)
        {
            const auto size = (size_t) be32 (b + pos + 4);
            if (idAt (head, pos, "COMM") && size >= 8 && pos + 8 + 8 <= head.getSize())
            {
                // Integers unless an AIFC names a compression other than the byte orders.
                bool integers = pos + 8 + 8 + 2 <= head.getSize();
                if (integers && idAt (head, 8, "AIFC") && size >= 22 && pos + 8 + 22 <= head.getSize())
                    integers = idAt (head, pos + 8 + 18, "NONE") || idAt (head, pos + 8 + 18, "sowt") || idAt (head, pos + 8 + 18, "twos");
                const auto held = integers ? heldBytes (be16 (b + pos + 14)) : bytesPerDecodedSample;
                return { (juce::int64) be32 (b + pos + 10), be16 (b + pos + 8), held };
            }
            pos += 8 + size + (size & 1);
        }
        return {};
    }

    Shape flacShape (const juce::MemoryBlock& head, size_t start)
    {
        // "fLaC", then the stream info block first: 4 bytes of block header, 34 of body.
        if (head.getSize() < start + 8 + 18 || (static_cast<const juce::uint8*> (head.getData())[start + 4] & 0x7f) != 0)
            return {};
        const auto* s = static_cast<const juce::uint8*> (head.getData()) + start + 8;
        const auto channels = ((s[12] >> 1) & 7) + 1;
        const auto bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
        const auto frames = ((juce::int64) (s[13] & 0x0f) << 32) | (juce::int64) be32 (s + 14);
        return { frames, channels, heldBytes (bits) };
    }

    Shape oggShape (const juce::File& file, const juce::MemoryBlock& head)
    {
        // The identification packet on the first page: 0x01 "vorbis", version, channels.
        if (head.getSize() < 27)
            return {};
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        const size_t packet = 27 + b[26];
        if (head.getSize() < packet + 12 || b[packet] != 1 || ! idAt (head, packet + 1, "vorbis"))
            return {};
        const juce::int64 channels = b[packet + 11];

        // The last page's granule position is the stream's length in frames.
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};
        const auto tailStart = juce::jmax ((juce::int64) 0, in.getTotalLength() - headBytes);
        in.setPosition (tailStart);
        juce::MemoryBlock tail;
        in.readIntoMemoryBlock (tail, headBytes);
        const auto* t = static_cast<const juce::uint8*> (tail.getData());
        for (auto pos = (juce::int64) tail.getSize() - 14; pos >= 0; --pos)
            if (idAt (tail, (size_t) pos, "OggS"))
            {
                const auto granule = (juce::int64) ((juce::uint64) le32 (t + pos + 6) | ((juce::uint64) le32 (t + pos + 10) << 32));
                return { granule > 0 ? granule : 0, channels };
            }
        return {};
    }

    /** MPEG audio: the frame count of a Xing/Info header, else the first frame's bit rate over
        the whole file (a variable-rate file without one may come out a little longer). */
    Shape mpegShape (const juce::MemoryBlock& head, size_t start, juce::int64 fileBytes)
    {
        // The header, the longest side information and a Xing tag's flags and frame count.
        if (head.getSize() < start + 4 + 32 + 12)
            return {};
        const auto* f = static_cast<const juce::uint8*> (head.getData()) + start;
        if (f[0] != 0xff || (f[1] & 0xe0) != 0xe0)
            return {};
        const int version = (f[1] >> 3) & 3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layer = 4 - ((f[1] >> 1) & 3);
        const int bitrateIndex = f[2] >> 4, rateIndex = (f[2] >> 2) & 3;
        if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return {};

        static const int rates[] = { 44100, 48000, 32000 };
        const int rate = rates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        static const int kbits[2][3][15] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
        const int bitrate = kbits[version == 3 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
        const bool mono = (f[3] >> 6) == 3;
        const juce::int64 framesPerPacket = layer == 1 ? 384 : (layer == 3 && version != 3 ? 576 : 1152);
        const juce::int64 channels = mono ? 1 : 2;

        const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const auto* x = f + 4 + sideInfo;
        if ((std::memcmp (x, "Xing", 4) == 0 || std::memcmp (x, "Info", 4) == 0) && (x[7] & 1) != 0)
            return { (juce::int64) be32 (x + 8) * framesPerPacket, channels };

        const auto audioBytes = fileBytes - (juce::int64) start;
        return { audioBytes * 8 * rate / bitrate, channels };
    }

    /** What a file decodes to, or the worst its size allows when the header does not say. */
    struct Estimate
    {
        Shape shape;
        juce::int64 worstBytes = 0;
    };

    Estimate estimate (const juce::File& file)
    {
        const auto fileBytes = file.getSize();
        juce::MemoryBlock head;
        {
            juce::FileInputStream in (file);
            if (fileBytes <= 0 || ! in.openedOk())
                return {};
            in.readIntoMemoryBlock (head, headBytes);
        }

        // The PCM decoders never allocate for frames the file does not hold: four bytes of float
        // for each byte at most (8-bit samples).
        const auto pcmBound = fileBytes * bytesPerDecodedSample;
        const auto losslessBound = fileBytes * losslessFramesPerByte * worstChannels * bytesPerDecodedSample;
        if (SndfileDecoder::handles (head.getData(), head.getSize()))
        {
            // ADPCM's frames are not its bytes over the sample width: the header's count.
            const auto shape = SndfileDecoder::shapeOf (file);
            return { { shape.frames, shape.channels, shape.bytesPerSample }, fileBytes * SndfileDecoder::maxSamplesPerByte * bytesPerDecodedSample };
        }
        if ((idAt (head, 0, "RIFF") || idAt (head, 0, "RF64")) && idAt (head, 8, "WAVE"))
            return { wavShape (file, head), pcmBound };
        if (idAt (head, 0, "FORM") && (idAt (head, 8, "AIFF") || idAt (head, 8, "AIFC")))
            return { aiffShape (head), pcmBound };

        size_t start = 0;
        if (idAt (head, 0, "ID3") && head.getSize() >= 10)
        {
            const auto* b = static_cast<const juce::uint8*> (head.getData());
            start = 10 + (((size_t) b[6] << 21) | ((size_t) b[7] << 14) | ((size_t) b[8] << 7) | (size_t) b[9]);
        }
        if (idAt (head, start, "fLaC"))
            return { flacShape (head, start), losslessBound };
        if (idAt (head, 0, "OggS"))
            return { oggShape (file, head), losslessBound };
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        if (head.getSize() >= start + 2 && b[start] == 0xff && (b[start + 1] & 0xe0) == 0xe0)
            return { mpegShape (head, start, fileBytes), fileBytes * mpegFramesPerByte * worstChannels * bytesPerDecodedSample };
        return {};   // not audio: refused by the decoder, taking nothing
    }

    juce::int64 bytesOf (const Estimate& e, juce::int64 offset, juce::int64 length)
    {
        if (! e.shape.known())
            return e.worstBytes;
        // Never more frames than the worst case has bytes, which also keeps the product in range.
        auto frames = juce::jmin (e.worstBytes, juce::jmax ((juce::int64) 0, e.shape.frames - juce::jmax ((juce::int64) 0, offset)));
        if (length >= 0)
            frames = juce::jmin (frames, length);
        return juce::jmin (e.worstBytes, frames * juce::jmin ((juce::int64) 64, e.shape.channels) * e.shape.bytesPerSample);
    }
}

juce::int64 DecodedSize::ofFile (const juce::File& file)
{
    return bytesOf (estimate (file), 0, -1);
}

juce::int64 DecodedSize::ofSample (const SampleRef& ref)
{
    if (! ref.file.existsAsFile())
        return 0;
    // A SoundFont's samples are 16-bit mono, read one at a time and held at that width.
    if (! ref.isWholeFile() && Sf2File::isSoundFont (ref.file))
    {
        const auto frames = ref.length >= 0 ? ref.length : ref.file.getSize() / 2;
        return juce::jmin (frames, ref.file.getSize() / 2) * heldBytes (16);
    }
    return bytesOf (estimate (ref.file), ref.offset, ref.length);
}

juce::int64 DecodedSize::ofSamples (const std::vector<SampleRef>& refs)
{
    juce::int64 kept = 0, largestWhole = 0;
    for (const auto& ref : refs)
    {
        kept += ofSample (ref);
        if (! ref.isWholeFile() && ref.file.existsAsFile() && ! Sf2File::isSoundFont (ref.file))
            largestWhole = juce::jmax (largestWhole, ofFile (ref.file));
    }
    return kept + largestWhole;
}

juce::String DecodedSize::describe (juce::int64 bytes)
{
    constexpr double kib = 1024.0, mib = kib * 1024.0, gib = mib * 1024.0;
    const auto b = (double) bytes;
    if (b >= gib)
        return juce::String (b / gib, 1) + " GiB";
    if (b >= mib)
        return juce::String (b / mib, b >= 100 * mib ? 0 : 1) + " MiB";
    if (b >= kib)
        return juce::String (b / kib, 0) + " KiB";
    return juce::String (bytes) + " bytes";
}
