/*
 * Judges from the start of an AIFF or AIFC file whether its chunks are plausible enough to open.
 * The file overload reads up to 64 KiB and passes it on with the file's full length, so chunk
 * sizes are held against the real file and not the buffer. The walk goes from header to header and
 * stops at the first refusal.
 */
#include "kit/decode/AiffHeaderCheck.h"

namespace
{
    constexpr size_t headerBytesToRead = 1 << 16;

    bool idIs (const juce::uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }
}

bool AiffHeaderCheck::isSafeToOpen (const void* data, size_t numBytes, juce::int64 totalFileBytes)
{
    auto* bytes = static_cast<const juce::uint8*> (data);
    if (numBytes < 12 || ! idIs (bytes, "FORM") || ! (idIs (bytes + 8, "AIFF") || idIs (bytes + 8, "AIFC")))
        return true;   // not an AIFF: not this check's business

    bool sawCommon = false;
    juce::int64 pos = 12;
    while (pos + 8 <= (juce::int64) numBytes)
    {
        const auto* header = bytes + pos;
        // Unsigned and widened to 64 bits, so a size near 4 GiB neither turns negative nor
        // overflows the sums below.
        const auto size = (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);
        const juce::int64 bodyStart = pos + 8;
        const juce::int64 remaining = totalFileBytes - bodyStart;

        if (idIs (header, "COMM"))
        {
            if (size < 18 || bodyStart + 18 > (juce::int64) numBytes)
                return false;
            const auto channels = juce::ByteOrder::bigEndianShort (bytes + bodyStart);
            const auto bits = juce::ByteOrder::bigEndianShort (bytes + bodyStart + 6);
            if (channels < 1 || channels > 64 || bits < 8 || bits > 32)
                return false;
            sawCommon = true;
        }

        if (idIs (header, "SSND"))
        {
            // The format must be known, and its limits checked, before any sound data is accepted.
            if (! sawCommon)
                return false;
            if (size > remaining)
                return true;   // a recording cut short; only what is there is read
        }
        else if (size > remaining)
        {
            return false;      // a chunk longer than the whole file
        }

        // Chunk bodies are padded to an even length: a 5-byte body at 20 puts the next header at
        // 26.
        pos = bodyStart + size + (size & 1);
    }
    return true;
}

bool AiffHeaderCheck::isSafeToOpen (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    juce::HeapBlock<juce::uint8> buffer (headerBytesToRead);
    const auto got = in.read (buffer.get(), (int) headerBytesToRead);
    if (got <= 0)
        return true;
    return isSafeToOpen (buffer.get(), (size_t) got, file.getSize());
}
