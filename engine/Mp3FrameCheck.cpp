/*
 * Walks an MP3 from header to header: each header yields the length of its frame, which is where
 * the next header must start. The file overload loads the whole file into memory and hands it to
 * the byte overload, which does the walk. The first bytes that do not parse as a header end the
 * walk, and what remains then decides the result.
 */
#include "Mp3FrameCheck.h"

namespace
{
    constexpr juce::int64 maxFileBytes = (juce::int64) 1 << 30;

    struct Header
    {
        int version;        // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        int sampleRate;
        int frameBytes;
    };

    bool parseHeader (const juce::uint8* p, Header& h)
    {
        // The sync word is eleven set bits: the whole first byte and the top three of the second.
        if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
            return false;

        const int version = (p[1] >> 3) & 3;
        const int layer = (p[1] >> 1) & 3;
        const int bitrateIndex = p[2] >> 4;
        const int rateIndex = (p[2] >> 2) & 3;
        const int padding = (p[2] >> 1) & 1;
        const int channelMode = p[3] >> 6;
        const int modeExtension = (p[3] >> 4) & 3;

        // Version 1 and rate index 3 are reserved, and layer 1 is the code for Layer III. Bitrate
        // index 15 is invalid, and index 0 means free format, which states no bitrate to compute a
        // frame length from.
        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return false;
        // In joint stereo the low extension bit switches intensity stereo on; the other bit is
        // mid/side, which passes.
        if (channelMode == 1 && (modeExtension & 1) != 0)
            return false;   // intensity stereo

        static const int mpeg1Bitrates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        static const int mpeg2Bitrates[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
        static const int rates[] = { 44100, 48000, 32000 };

        const int bitrate = (version == 3 ? mpeg1Bitrates : mpeg2Bitrates)[bitrateIndex] * 1000;
        h.version = version;
        h.sampleRate = rates[rateIndex] >> (version == 3 ? 0 : (version == 2 ? 1 : 2));
        // MPEG-1 at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 with
        // padding.
        h.frameBytes = (version == 3 ? 144 : 72) * bitrate / h.sampleRate + padding;
        return h.frameBytes > 4;
    }

    bool isTrailingTag (const juce::uint8* p, size_t remaining)
    {
        const auto startsWith = [&] (const char* tag)
        {
            const auto n = std::strlen (tag);
            return remaining >= n && std::memcmp (p, tag, n) == 0;
        };
        return startsWith ("TAG") || startsWith ("APETAGEX") || startsWith ("LYRICS");
    }
}

bool Mp3FrameCheck::isSafeToOpen (const juce::uint8* data, size_t numBytes)
{
    size_t pos = 0;

    if (numBytes >= 10 && std::memcmp (data, "ID3", 3) == 0)
    {
        const auto syncsafe = [&] (size_t i) { return (size_t) (data[i] & 0x7f); };
        if ((data[6] | data[7] | data[8] | data[9]) & 0x80)
            return false;
        // Four bytes carry seven bits each, so 0, 0, 2, 1 means 2 * 128 + 1 = 257. The size leaves
        // out the ten-byte header and the optional ten-byte footer, which are added below.
        const size_t tagBytes = (syncsafe (6) << 21) | (syncsafe (7) << 14) | (syncsafe (8) << 7) | syncsafe (9);
        pos = 10 + tagBytes + ((data[5] & 0x10) != 0 ? 10 : 0);
    }

    int frames = 0;
    Header first {};
    while (pos + 4 <= numBytes)
    {
        Header h {};
        if (! parseHeader (data + pos, h))
            break;
        if (frames == 0)
            first = h;
        else if (h.version != first.version || h.sampleRate != first.sampleRate)
            return false;
        if (pos + (size_t) h.frameBytes > numBytes)
            return false;   // a frame cut short
        pos += (size_t) h.frameBytes;
        ++frames;
    }

    // Also reached when the tag claims to run past the end of the data, as the loop then never
    // starts.
    if (frames == 0)
        return false;

    // After the last frame only a tag or zero padding may follow: the decoder hunts for frames
    // in anything else.
    const size_t remaining = numBytes > pos ? numBytes - pos : 0;
    if (isTrailingTag (data + pos, remaining))
        return true;
    for (size_t i = pos; i < numBytes; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

bool Mp3FrameCheck::isSafeToOpen (const juce::File& file)
{
    const auto size = file.getSize();
    if (size <= 0 || size > maxFileBytes)
        return false;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    return isSafeToOpen (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
}
