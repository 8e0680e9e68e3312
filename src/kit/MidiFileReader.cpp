/*
 * Parses a Standard MIDI File, bare or in a RIFF wrapper, from memory into one list of channel
 * messages sorted by tick and a tempo map, and converts ticks to time. read() checks the wrapper
 * and header, where a fault refuses the file, then hands each track chunk to readTrack, where a
 * fault costs the rest of that track and leaves a warning. Tempo changes are gathered across the
 * tracks and become segments once the last is read. Time stays an integer count of
 * 1/timeDenominator seconds until secondsAt or frameAt divides it, so rounding does not build up
 * from event to event.
 */
#include "kit/MidiFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    using Time = MidiFileReader::Time;

    /** A hostile file could hold millions of faults; the first few say what is wrong. */
    constexpr std::size_t maxWarnings = 20;

    // Writes into a list it does not own, which must outlive it. Past the cap, faults are counted
    // but not kept.
    struct Warnings
    {
        std::vector<std::string>& list;
        std::size_t more = 0;

        void add (std::string text)
        {
            if (list.size() < maxWarnings)
                list.push_back (std::move (text));
            else
                ++more;
        }

        // Call once, after the last add and before the list is handed on. The summary goes in
        // beyond the cap, so a full list ends with maxWarnings + 1 lines.
        void finish()
        {
            if (more > 0)
                list.push_back ("and " + std::to_string (more) + " more faults of these kinds");
        }
    };

    std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
    }

    std::uint32_t littleEndian32 (const std::uint8_t* p) noexcept
    {
        return ((std::uint32_t) p[3] << 24) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[1] << 8) | (std::uint32_t) p[0];
    }

    std::uint16_t bigEndian16 (const std::uint8_t* p) noexcept
    {
        return (std::uint16_t) ((p[0] << 8) | p[1]);
    }

    bool isType (const std::uint8_t* p, const char* type) noexcept
    {
        return std::memcmp (p, type, 4) == 0;
    }

    std::string plural (std::uint64_t n, const char* one, const char* many)
    {
        return std::to_string (n) + " " + (n == 1 ? one : many);
    }

    /** A chunk's four-character type as text, unprintable bytes as '?'. */
    std::string typeName (const std::uint8_t* p)
    {
        std::string name;
        for (int i = 0; i < 4; ++i)
            name += (p[i] >= 0x20 && p[i] < 0x7f) ? (char) p[i] : '?';
        return name;
    }

    // cutOff means the data ran out, tooLong that the fourth byte still had its high bit set;
    // readTrack words its warning by which it gets.
    enum class Number { ok, cutOff, tooLong };

    /** A variable-length quantity: seven bits a byte, the high bit set on all but the last;
        the standard allows four bytes (28 bits), and a longer one means the track is damaged. */
    Number readNumber (const std::uint8_t* data, std::size_t end, std::size_t& pos, std::uint32_t& value) noexcept
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (pos >= end)
                return Number::cutOff;
            const auto b = data[pos++];
            // The most significant group comes first: 0x81 0x48 gives 1, then 1 x 128 + 72 = 200.
            value = (value << 7) | (std::uint32_t) (b & 0x7f);
            if ((b & 0x80) == 0)
                return Number::ok;
        }
        return Number::tooLong;
    }

    struct TempoChange
    {
        std::uint64_t tick;
        std::uint32_t microsecondsPerQuarter;
    };

    /** One track chunk, data[begin, end): its channel messages into `events` and its tempo
        changes into `tempi`, ticks counted from `base`. Returns the track's length in ticks
        (to its end-of-track event, or its last event when the chunk stops first). */
    std::uint64_t readTrack (const std::uint8_t* data, std::size_t begin, std::size_t end, bool cutByFileEnd,
                             std::uint32_t track, std::uint64_t base,
                             std::vector<MidiFileReader::Event>& events, std::vector<TempoChange>& tempi, Warnings& warnings)
    {
        const auto name = "track " + std::to_string (track + 1);
        // A track the end of the file cut short has already been named for it.
        auto cutOff = [&] (std::size_t at)
        {
            if (! cutByFileEnd)
                warnings.add (name + " ends inside an event (at byte " + std::to_string (at) + "); that event is left out");
        };
        auto damaged = [&] (std::size_t at, const char* what)
        {
            warnings.add (name + ": " + what + " at byte " + std::to_string (at) + "; the rest of the track is left out");
        };

        std::uint64_t tick = 0;
        // The last channel status seen; 0 means none yet, which no status byte can be. Meta and
        // system events leave it alone, so a channel message after them may still run on.
        std::uint8_t running = 0;
        std::size_t pos = begin;
        while (pos < end)
        {
            // Kept for the warnings, since readNumber moves pos even when it fails.
            const auto start = pos;
            std::uint32_t delta = 0;
            if (const auto n = readNumber (data, end, pos, delta); n != Number::ok)
            {
                if (n == Number::cutOff)
                    cutOff (start);
                else
                    damaged (start, "a delta time longer than four bytes");
                return tick;
            }
            tick += delta;
            // A delta time with no event after it ends the track, yet its ticks still count in the
            // returned length.
            if (pos >= end)
            {
                cutOff (start);
                return tick;
            }

            const auto first = data[pos];
            if (first == 0xff || first == 0xf0 || first == 0xf7)
            {
                // Meta (FF type length data) and system-exclusive (F0/F7 length data) events.
                const bool meta = first == 0xff;
                if (meta && pos + 1 >= end)
                {
                    cutOff (start);
                    return tick;
                }
                // A system-exclusive event has no type byte; the 0 is a filler, and the tests of
                // type below ask for meta first.
                const auto type = meta ? data[pos + 1] : 0;
                pos += meta ? 2 : 1;
                std::uint32_t length = 0;
                if (const auto n = readNumber (data, end, pos, length); n != Number::ok)
                {
                    if (n == Number::cutOff)
                        cutOff (start);
                    else
                        damaged (start, "an event length longer than four bytes");
                    return tick;
                }
                // Compares with the bytes left, which needs pos <= end, as the checks above
                // ensure. Past this test the whole payload may be read.
                if (length > end - pos)
                {
                    cutOff (start);
                    return tick;
                }
                // The end-of-track event's own delta time is already in tick, so silence after the
                // last note counts in the length. Bytes after it in the chunk are not read.
                if (meta && type == 0x2f)
                    return tick;
                // Three big-endian bytes of microseconds a quarter note: 07 A1 20 is 500000, or
                // 120 BPM. A shorter payload is stepped over like other meta events.
                if (meta && type == 0x51 && length >= 3)
                    tempi.push_back ({ base + tick, ((std::uint32_t) data[pos] << 16) | ((std::uint32_t) data[pos + 1] << 8) | data[pos + 2] });
                pos += length;
                continue;
            }
            // F0, F7 and FF were taken above, so F1 to F6 and F8 to FE arrive here. The size
            // includes the status byte.
            if (first > 0xf0)
            {
                // System common and real-time messages have no place in a file; whatever wrote
                // them meant them to be passed over, so they are, by their sizes.
                const std::size_t size = first == 0xf2 ? 3 : (first == 0xf1 || first == 0xf3) ? 2 : 1;
                if (size > end - pos)
                {
                    cutOff (start);
                    return tick;
                }
                pos += size;
                continue;
            }

            // A channel message, its status given or running on from the last one.
            std::uint8_t status = running;
            // After 90 3C 64, a delta time and then 3E 64 make another 90 message. Stepping over a
            // given status leaves pos on the first data byte in both cases.
            if ((first & 0x80) != 0)
            {
                status = first;
                running = first;
                ++pos;
            }
            else if (running == 0)
            {
                damaged (start, "a data byte with no status before it");
                return tick;
            }
            // Program change (Cn) and channel pressure (Dn) carry one data byte, the other channel
            // messages two.
            const std::size_t dataBytes = ((status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0) ? 1 : 2;
            if (dataBytes > end - pos)
            {
                cutOff (start);
                return tick;
            }
            MidiFileReader::Event e;
            e.tick = base + tick;
            e.track = track;
            e.bytes[0] = status;
            e.size = (std::uint8_t) (1 + dataBytes);
            for (std::size_t i = 0; i < dataBytes; ++i)
            {
                const auto b = data[pos + i];
                // A high bit here means the reader has lost its place in the track. The half-built
                // event is not stored; the ones pushed before it stay.
                if ((b & 0x80) != 0)
                {
                    damaged (pos + i, "a status byte where a data byte belongs");
                    return tick;
                }
                e.bytes[1 + i] = b;
            }
            pos += dataBytes;
            // 93 3C 00 is stored as 83 3C 00. The running status keeps 0x93, so messages running
            // on from it are still read as note-ons.
            if (e.isNoteOn() && e.bytes[2] == 0)
                e.bytes[0] = (std::uint8_t) (0x80 | (status & 0x0f));   // the note-off it means
            events.push_back (e);
        }
        return tick;
    }

    /** The tempo segments of a metrical file: 120 BPM from tick 0 until the first change; of
        changes on one tick the last (in track order, then file order) holds. */
    std::vector<MidiFileReader::TempoSegment> segmentsOf (std::vector<TempoChange> tempi)
    {
        // The sort must be stable: the loop lets the later of two changes on one tick overwrite
        // the earlier, so their order decides the tempo.
        std::stable_sort (tempi.begin(), tempi.end(), [] (const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        // Starting with one segment at tick 0 keeps back() valid, and a change on tick 0
        // overwrites it instead of adding a second.
        std::vector<MidiFileReader::TempoSegment> segments (1);
        for (const auto& change : tempi)
        {
            auto& last = segments.back();
            if (change.tick == last.tick)
            {
                last.microsecondsPerQuarter = change.microsecondsPerQuarter;
                continue;
            }
            MidiFileReader::TempoSegment next;
            next.tick = change.tick;
            // At 480 ticks a quarter, a change at tick 960 after 120 BPM gets 960 x 500000 =
            // 480000000, which is one second over the denominator 480 x 1000000.
            next.timeAtTick = last.timeAtTick + (Time) (change.tick - last.tick) * last.microsecondsPerQuarter;
            next.microsecondsPerQuarter = change.microsecondsPerQuarter;
            segments.push_back (next);
        }
        return segments;
    }
}

MidiFileReader::Time MidiFileReader::File::timeAt (std::uint64_t tick) const noexcept
{
    // 0 ticks a quarter marks an SMPTE file, where tempo plays no part. Format 29 runs at
    // 30000/1001 frames a second, so each tick is 1001 units of a denominator built on 30000.
    if (ticksPerQuarter == 0)
        return smpteFormat == 29 ? (Time) tick * 1001u : (Time) tick;
    if (tempo.empty())
        return (Time) tick * 500000u;
    // Finds the first segment that starts after tick; the one before it is in force, so a tick on
    // a change already belongs to the new tempo.
    auto after = std::upper_bound (tempo.begin(), tempo.end(), tick, [] (std::uint64_t t, const TempoSegment& s) { return t < s.tick; });
    const auto& segment = after == tempo.begin() ? tempo.front() : *(after - 1);
    const auto ticks = tick >= segment.tick ? tick - segment.tick : 0;
    return segment.timeAtTick + (Time) ticks * segment.microsecondsPerQuarter;
}

double MidiFileReader::File::secondsAt (std::uint64_t tick) const noexcept
{
    const auto t = timeAt (tick);
    // Whole seconds and remainder are converted apart, so a large count is not rounded to a double
    // before it is divided.
    const auto whole = t / timeDenominator, rest = t % timeDenominator;
    return (double) whole + (double) rest / (double) timeDenominator;
}

std::int64_t MidiFileReader::File::frameAt (std::uint64_t tick, std::uint32_t sampleRate) const noexcept
{
    // Inputs are bounded (maxBytes), so time x rate stays far inside 128 bits; the frame need not
    // fit 64 bits (a tempo of hours a tick), and is then held at the largest.
    const Time denominator = timeDenominator;
    // Adding half a denominator, with both sides doubled to stay in integers, rounds to the
    // nearest frame, halves up. Tick 1 at 480 ticks a quarter, 120 BPM and 44100 Hz is 45.9375
    // frames and gives 46. A rate of 0 is taken as 1.
    const Time frame = (2 * timeAt (tick) * std::max<std::uint32_t> (1, sampleRate) + denominator) / (2 * denominator);
    constexpr auto largest = (Time) std::numeric_limits<std::int64_t>::max();
    return (std::int64_t) std::min (frame, largest);
}

MidiFileReader::File MidiFileReader::read (const void* bytes, std::size_t size)
{
    File file;
    Warnings warnings { file.warnings };
    const auto* data = static_cast<const std::uint8_t*> (bytes);
    // Returns a copy of the result with its error set. ok is set to true in one place, at the end
    // of read().
    auto refuse = [&file] (std::string why) { file.error = std::move (why); return file; };

    if (size > maxBytes)
        return refuse ("larger than " + std::to_string (maxBytes >> 20) + " MiB");

    std::size_t begin = 0, end = size;
    if (size >= 12 && isType (data, "RIFF") && isType (data + 8, "RMID"))
    {
        // A RIFF MIDI file: the Standard MIDI File is its "data" chunk.
        const std::size_t riffEnd = 8 + std::min<std::size_t> (size - 8, littleEndian32 (data + 4));
        bool found = false;
        // riffEnd is the nearer of the declared and the real end, so a chunk header is read only
        // when its eight bytes lie before it.
        for (std::size_t pos = 12; pos + 8 <= riffEnd;)
        {
            const std::size_t length = littleEndian32 (data + pos + 4);
            if (isType (data + pos, "data"))
            {
                begin = pos + 8;
                end = begin + std::min (length, riffEnd - begin);
                found = true;
                break;
            }
            // RIFF pads odd chunks to an even size, so one of 5 bytes takes up 6. Stopping here
            // keeps pos from stepping past riffEnd, which the subtraction relies on.
            if (length + (length & 1) > riffEnd - pos - 8)
                break;
            pos += 8 + length + (length & 1);
        }
        if (! found)
            return refuse ("a RIFF file without MIDI data");
    }

    if (end - begin < 8 || ! isType (data + begin, "MThd"))
        return refuse ("not a Standard MIDI File (it does not start with an MThd header)");
    const std::size_t headerLength = bigEndian32 (data + begin + 4);
    if (headerLength < 6)
        return refuse ("its header is " + plural (headerLength, "byte", "bytes") + " long, too short for one");
    if (headerLength > end - begin - 8)
        return refuse ("the file ends inside its header");

    const auto* header = data + begin + 8;
    file.format = bigEndian16 (header);
    file.tracksDeclared = bigEndian16 (header + 2);
    const auto division = bigEndian16 (header + 4);
    if (file.format > 2)
        return refuse ("format " + std::to_string (file.format) + " is not a Standard MIDI File format (0, 1 or 2)");
    if ((division & 0x8000) != 0)
    {
        // The high byte is the negated frame rate: a division of 0xE728 gives 25 frames a second
        // and 0x28 = 40 ticks a frame. The denominator is then 1000, making a tick one
        // millisecond.
        file.smpteFormat = -(int) (std::int8_t) (division >> 8);
        file.ticksPerFrame = division & 0xff;
        if (file.smpteFormat != 24 && file.smpteFormat != 25 && file.smpteFormat != 29 && file.smpteFormat != 30)
            return refuse ("its SMPTE division names " + std::to_string (file.smpteFormat) + " frames a second (24, 25, 29.97 or 30 are known)");
        if (file.ticksPerFrame == 0)
            return refuse ("its SMPTE division has 0 ticks a frame");
        file.timeDenominator = (std::uint64_t) file.ticksPerFrame * (file.smpteFormat == 29 ? 30000u : (std::uint32_t) file.smpteFormat);
    }
    else
    {
        file.ticksPerQuarter = division;
        if (file.ticksPerQuarter == 0)
            return refuse ("its division is 0 ticks a quarter note");
        file.timeDenominator = (std::uint64_t) file.ticksPerQuarter * 1000000u;
    }

    std::vector<TempoChange> tempi;
    std::uint64_t base = 0;
    // Uses the declared length, so a header longer than the six bytes read above is stepped over
    // whole.
    std::size_t pos = begin + 8 + headerLength;
    // The unsigned subtraction needs pos <= end, which holds because bodyEnd is clipped to end.
    // Each pass moves on by at least the eight header bytes, so the loop ends.
    while (end - pos >= 8)
    {
        const auto* chunk = data + pos;
        const std::size_t declared = bigEndian32 (chunk + 4);
        const std::size_t bodyBegin = pos + 8;
        const bool cut = declared > end - bodyBegin;
        const std::size_t bodyEnd = cut ? end : bodyBegin + declared;
        if (isType (chunk, "MTrk"))
        {
            const auto track = (std::uint32_t) file.tracksRead++;
            if (cut)
                warnings.add ("track " + std::to_string (track + 1) + " is said to hold " + plural (declared, "byte", "bytes")
                              + " but the file ends " + plural (declared - (end - bodyBegin), "byte", "bytes")
                              + " short of them; it is read up to the end");
            // Format 2 tracks are laid end to end: after lengths of 960 and 480 the third starts
            // at tick 1440. In formats 0 and 1 every track starts at 0.
            const auto length = readTrack (data, bodyBegin, bodyEnd, cut, track, file.format == 2 ? base : 0, file.events, tempi, warnings);
            base += length;
        }
        else if (cut)
        {
            warnings.add ("a chunk of type '" + typeName (chunk) + "' runs past the end of the file; it is skipped");
        }
        // Unlike RIFF chunks, MIDI chunks have no pad byte after an odd length.
        pos = bodyEnd;
    }
    if (pos < end)
        warnings.add (plural (end - pos, "byte", "bytes") + " after the last chunk, too few for another, " + (end - pos == 1 ? "is" : "are") + " ignored");
    if (file.tracksRead != file.tracksDeclared)
        warnings.add ("the header names " + plural ((std::uint64_t) file.tracksDeclared, "track", "tracks") + " but the file holds "
                      + std::to_string (file.tracksRead));

    // Tracks were read in file order, each in its own order: a stable sort by tick merges them
    // by track order, then by file order, on every tick.
    std::stable_sort (file.events.begin(), file.events.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });
    // Tempo changes found in an SMPTE file are dropped here, since timeAt does not use them.
    if (file.ticksPerQuarter > 0)
        file.tempo = segmentsOf (std::move (tempi));

    warnings.finish();
    file.ok = true;
    return file;
}
