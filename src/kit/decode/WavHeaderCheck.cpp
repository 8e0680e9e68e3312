/*
 * Walks the chunks at the start of a RIFF or RF64 file and decides whether its header can be
 * handed on. The file overload reads the first 64 KiB and passes them, with the file's real size,
 * to the overload that works on memory. There the format chunk must come before the audio and hold
 * plausible values, and no chunk ahead of the audio may claim more than the file has left. The
 * walk ends at the audio, whose true extent goes into the result.
 */
#include "kit/decode/WavHeaderCheck.h"

namespace
{
    constexpr unsigned maxChannels = 64;
    constexpr unsigned maxBitsPerSample = 64;
    constexpr size_t headerBytesToRead = 1 << 16;   // chunk headers beyond this are not vetted

    juce::uint32 readLE32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 readLE16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }

    bool idIs (const juce::uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

    // The caller has made sure that 16 bytes can be read at p; size is only what the chunk claims.
    // Encodings stating fewer than 8 bits, such as 4-bit IMA ADPCM, fail here. The widest frame
    // let through is 64 channels of 8 bytes, 512 bytes.
    bool formatChunkIsSane (const juce::uint8* p, juce::uint32 size)
    {
        if (size < 16)
            return false;
        const auto channels = readLE16 (p + 2);
        const auto rate = readLE32 (p + 4);
        const auto blockAlign = readLE16 (p + 12);
        const auto bits = readLE16 (p + 14);
        return channels >= 1 && channels <= maxChannels
            && rate > 0
            && bits >= 8 && bits <= maxBitsPerSample
            && blockAlign <= maxChannels * (maxBitsPerSample / 8);
    }
}

WavHeaderCheck::Result WavHeaderCheck::inspect (const void* data, size_t numBytes, juce::int64 totalFileBytes)
{
    auto* bytes = static_cast<const juce::uint8*> (data);
    if (numBytes < 12 || ! (idIs (bytes, "RIFF") || idIs (bytes, "RF64")) || ! idIs (bytes + 8, "WAVE"))
        return {};  // not a WAV: not this check's business

    const Result refused { false, true, -1 };
    Result result { true, true, -1 };

    bool sawFormat = false;
    juce::int64 pos = 12;

    while (pos + 8 <= (juce::int64) numBytes)
    {
        const auto* header = bytes + pos;
        const juce::uint32 size = readLE32 (header + 4);
        const juce::int64 bodyStart = pos + 8;
        // Measured against the whole file, not the bytes in memory, so a long chunk that merely
        // runs past the buffer is not mistaken for a false length.
        const juce::int64 remaining = totalFileBytes - bodyStart;

        if (idIs (header, "fmt "))
        {
            if (bodyStart + 16 > (juce::int64) numBytes || ! formatChunkIsSane (bytes + bodyStart, size))
                return refused;
            sawFormat = true;
        }

        if (idIs (header, "data"))
        {
            if (! sawFormat)
                return refused;
            // A recording cut short claims more than it holds; the decoder reads only what is there.
            result.dataBytesPresent = std::min ((juce::int64) size, juce::jmax ((juce::int64) 0, remaining));
            // With the audio starting at byte 44 of a 1000-byte file and claiming 5000 bytes, 956
            // are present and dataEnd is 1000.
            result.dataEnd = bodyStart + result.dataBytesPresent;
            return result;   // what follows the audio is never given to JUCE
        }
        else if ((juce::int64) size > remaining)
        {
            return refused;  // a metadata chunk longer than the whole file
        }

        // Chunks are padded to an even length and the pad byte is not part of size: a body of 5
        // bytes at 20 puts the next header at 26. The sum is 64-bit, so a size near 4 GiB cannot
        // wrap and send the walk backwards.
        pos = bodyStart + (juce::int64) size + (size & 1u);
    }

    return result;
}

WavHeaderCheck::Result WavHeaderCheck::inspect (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return { false, false, -1 };

    juce::HeapBlock<juce::uint8> buffer (headerBytesToRead);
    const auto got = in.read (buffer.get(), (int) headerBytesToRead);
    // An empty file gets the default result, as any non-WAV does, while one that cannot be opened
    // is refused above.
    if (got <= 0)
        return {};
    return inspect (buffer.get(), (size_t) got, file.getSize());
}
