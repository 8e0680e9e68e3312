#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

/** Standard MIDI Files built byte by byte, so a test states exactly what the file holds
    (a writer of our own would share whatever a reader misunderstood). */
namespace MidiBytes
{
    using Bytes = std::vector<std::uint8_t>;

    inline void append (Bytes& to, const Bytes& more) { to.insert (to.end(), more.begin(), more.end()); }

    inline void bigEndian (Bytes& to, std::uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            to.push_back ((std::uint8_t) (value >> (8 * i)));
    }

    /** A variable-length quantity, seven bits a byte, most significant first. */
    inline Bytes number (std::uint32_t value)
    {
        Bytes out { (std::uint8_t) (value & 0x7f) };
        while ((value >>= 7) != 0)
            out.insert (out.begin(), (std::uint8_t) (0x80 | (value & 0x7f)));
        return out;
    }

    /** A chunk: its type, its body's length (or `declaredLength` when given) and the body. */
    inline Bytes chunk (const char* type, const Bytes& body, std::int64_t declaredLength = -1)
    {
        Bytes out (type, type + 4);
        bigEndian (out, (std::uint32_t) (declaredLength >= 0 ? declaredLength : (std::int64_t) body.size()), 4);
        append (out, body);
        return out;
    }

    /** The MThd chunk; `division` as stored (ticks a quarter, or 0x8000 | SMPTE). */
    inline Bytes header (int format, int tracks, std::uint16_t division)
    {
        Bytes body;
        bigEndian (body, (std::uint32_t) format, 2);
        bigEndian (body, (std::uint32_t) tracks, 2);
        bigEndian (body, division, 2);
        return chunk ("MThd", body);
    }

    /** The division of SMPTE time: -fps in the high byte (-29 for 29.97 drop-frame). */
    inline std::uint16_t smpte (int framesPerSecond, int ticksPerFrame)
    {
        return (std::uint16_t) (((std::uint8_t) (std::int8_t) -framesPerSecond << 8) | ticksPerFrame);
    }

    /** A track's events, each its delta time and bytes as they are stored. */
    struct Track
    {
        Bytes body;

        Track& at (std::uint32_t delta, std::initializer_list<std::uint8_t> bytes)
        {
            append (body, number (delta));
            body.insert (body.end(), bytes.begin(), bytes.end());
            return *this;
        }

        Track& tempo (std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
        {
            return at (delta, { 0xff, 0x51, 0x03, (std::uint8_t) (microsecondsPerQuarter >> 16),
                                (std::uint8_t) (microsecondsPerQuarter >> 8), (std::uint8_t) microsecondsPerQuarter });
        }

        Track& end (std::uint32_t delta = 0) { return at (delta, { 0xff, 0x2f, 0x00 }); }

        Bytes chunk() const { return MidiBytes::chunk ("MTrk", body); }
    };

    /** A RIFF MIDI file ("RMID") holding `midi` as its data chunk, after an INFO list. */
    inline Bytes riff (const Bytes& midi)
    {
        auto littleEndian = [] (Bytes& to, std::uint32_t value) { for (int i = 0; i < 4; ++i) to.push_back ((std::uint8_t) (value >> (8 * i))); };
        Bytes body { 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T' };
        littleEndian (body, 5);
        body.insert (body.end(), { 'I', 'N', 'F', 'O', 'x', 0 });   // odd-sized: one byte of padding
        body.insert (body.end(), { 'd', 'a', 't', 'a' });
        littleEndian (body, (std::uint32_t) midi.size());
        append (body, midi);
        Bytes out { 'R', 'I', 'F', 'F' };
        littleEndian (out, (std::uint32_t) body.size());
        append (out, body);
        return out;
    }

    /** A whole file: the header, then each chunk. */
    inline Bytes file (int format, std::uint16_t division, std::initializer_list<Bytes> chunks, int tracks = -1)
    {
        int count = 0;
        for (const auto& c : chunks)
            count += (c.size() >= 4 && std::string (c.begin(), c.begin() + 4) == "MTrk") ? 1 : 0;
        auto out = header (format, tracks >= 0 ? tracks : count, division);
        for (const auto& c : chunks)
            append (out, c);
        return out;
    }
}
