// The MIDI file reader, fed files built byte by byte: one file per rule of the format, what it
// must give (every event, in order, on its frame) and what it must say about a damaged file.
#include "kit/MidiFileReader.h"
#include "support/MidiBytes.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace MidiBytes;

namespace
{
    /** "frame at 48 kHz/track: bytes" for each event, e.g. "24000/1: 90 24 64". */
    std::vector<std::string> describe (const MidiFileReader::File& f)
    {
        // Times are taken at 48 kHz, which makes a 96-tick beat at 120 BPM 24000 frames. Tracks
        // count from zero here, while the reader's warnings count them from one.
        std::vector<std::string> out;
        for (const auto& e : f.events)
        {
            char text[64];
            std::snprintf (text, sizeof (text), "%lld/%u:", (long long) f.frameAt (e.tick, 48000), e.track);
            std::string line = text;
            for (int i = 0; i < e.size; ++i)
            {
                // The buffer is reused for each byte, which works because its earlier text has
                // already been copied into line.
                std::snprintf (text, sizeof (text), " %02x", e.bytes[i]);
                line += text;
            }
            out.push_back (line);
        }
        return out;
    }

    // Comparing one joined text instead of two vectors lets a failure show both event lists in
    // full.
    std::string joined (const std::vector<std::string>& lines)
    {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }

    // Callers pass temporary bytes and use the result afterwards, so the returned File must hold
    // its own copy of the events.
    MidiFileReader::File readBytes (const Bytes& b) { return MidiFileReader::read (b.data(), b.size()); }

    /** A plain one-track file at 96 ticks a beat and 120 BPM: a kick, then a snare a beat later. */
    Bytes plain()
    {
        // Without a tempo event the format's 120 BPM applies: 48 ticks are half a beat, 0.25 s or
        // 12000 frames at 48 kHz, so the four events fall on 0, 12000, 24000 and 36000.
        return file (0, 96, { Track().at (0, { 0x99, 36, 100 }).at (48, { 0x89, 36, 0 }).at (48, { 0x99, 38, 90 })
                                     .at (48, { 0x89, 38, 0 }).end().chunk() });
    }

    /** System-exclusive and meta events holding bytes that would read as notes, a meta event
        whose length takes two bytes (a 128-byte name), then one note. */
    Bytes sysexAndMeta()
    {
        // The deltas add up to 0 + 24 + 24 + 0 + 0 + 48 = 96 ticks, so the note lands on frame
        // 24000 only if the time of the skipped events is kept.
        Track t;
        t.at (0, { 0xf0, 0x05, 0x90, 0x24, 0x64, 0x00, 0xf7 }).at (24, { 0xf7, 0x02, 0x99, 0x26 })
         .at (24, { 0xff, 0x7f, 0x03, 0x90, 0x24, 0x64 }).at (0, { 0xff, 0x58, 0x04, 4, 2, 24, 8 }).at (0, { 0xff, 0x03, 0x81, 0x00 });
        // The name's length was written as 0x81 0x00, which is 1 * 128 + 0 = 128. Its bytes go in
        // directly, without a delta, and each would read as a note-on status if the length were
        // misread.
        t.body.insert (t.body.end(), 128, 0x99);
        t.at (48, { 0x99, 36, 100 }).end();
        return file (0, 96, { t.chunk() });
    }

    /** The plain file with a chunk of another type before its track, holding a track's bytes. */
    Bytes unknownChunkFirst()
    {
        // The header names one track, which is right only if the foreign chunk is not counted.
        auto b = header (0, 1, 96);
        append (b, chunk ("XFIH", Track().at (0, { 0x99, 50, 1 }).end().chunk()));
        const auto p = plain();
        // The header chunk takes 14 bytes: a type of 4, a length of 4 and 6 bytes of data.
        b.insert (b.end(), p.begin() + 14, p.end());   // the plain file's track, after its header
        return b;
    }

    // Both helpers take the bytes by value, so the caller's file is left as it was.
    Bytes withoutLastByte (Bytes b) { b.pop_back(); return b; }
    Bytes withByte (Bytes b, std::uint8_t extra) { b.push_back (extra); return b; }
}

// Each case must be read successfully and give exactly the listed events, in order, and exactly as
// many warnings as listed. An empty warning list therefore checks that a sound file raises none.
TEST (MidiFileReader, EachRuleOfTheFormat)
{
    // Shared by the cases that wrap, extend or shorten the plain file, since none of those changes
    // may alter its events.
    const std::vector<std::string> plainEvents { "0/0: 99 24 64", "12000/0: 89 24 00", "24000/0: 99 26 5a", "36000/0: 89 26 00" };

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::vector<std::string> events;
        // For the missing last byte, the plain track holds four events of 4 bytes and a 4-byte end
        // of track, 20 in all. The cut falls in that end event, so all four notes survive.
        std::vector<std::string> warnings;   // text each warning contains, in order
    };
    // Two tempo cases at 48 kHz: in format 2, the first track's 1 s beat ends at 48000, the next
    // track's first beat keeps that tempo and ends at 96000, then a 0.25 s beat ends at 108000. In
    // format 1, a change to 1 s at tick 96 makes the first two beats 24000 + 48000 = 72000 frames,
    // and two more reach 168000.
    const Case cases[] = {
        { "held re-hit: two note-ons, no note-off is made up between them",
          file (0, 96, { Track().at (0, { 0x99, 36, 100 }).at (96, { 0x99, 36, 110 }).at (96, { 0x89, 36, 0 }).end().chunk() }),
          { "0/0: 99 24 64", "24000/0: 99 24 6e", "48000/0: 89 24 00" }, {} },
        { "note-off and note-on on one tick keep the file's order, both ways",
          file (0, 96, { Track().at (0, { 0x99, 36, 100 }).at (96, { 0x99, 38, 100 }).at (0, { 0x89, 38, 0 })
                                .at (0, { 0x89, 36, 0 }).at (0, { 0x99, 36, 90 }).at (96, { 0x89, 36, 0 }).end().chunk() }),
          { "0/0: 99 24 64", "24000/0: 99 26 64", "24000/0: 89 26 00", "24000/0: 89 24 00", "24000/0: 99 24 5a", "48000/0: 89 24 00" }, {} },
        { "note-on of velocity 0 is a note-off, where the file has it",
          file (0, 96, { Track().at (0, { 0x99, 36, 100 }).at (0, { 0x99, 36, 0 }).end().chunk() }),
          { "0/0: 99 24 64", "0/0: 89 24 00" }, {} },
        { "format 2 plays its tracks one after another, each from the end of the one before",
          file (2, 96, { Track().at (0, { 0x99, 36, 100 }).at (24, { 0x89, 36, 0 }).end (72).chunk(),
                         Track().at (0, { 0x99, 38, 100 }).at (24, { 0x89, 38, 0 }).end (24).chunk(),
                         Track().at (48, { 0x99, 42, 100 }).end().chunk() }),
          { "0/0: 99 24 64", "6000/0: 89 24 00", "24000/1: 99 26 64", "30000/1: 89 26 00", "48000/2: 99 2a 64" }, {} },
        { "format 2 carries the tempo into the next track until that one sets its own",
          file (2, 96, { Track().tempo (0, 1000000).at (96, { 0x99, 36, 100 }).end().chunk(),
                         Track().at (96, { 0x99, 38, 100 }).tempo (0, 250000).at (96, { 0x99, 42, 100 }).end().chunk() }),
          { "48000/0: 99 24 64", "96000/1: 99 26 64", "108000/1: 99 2a 64" }, {} },
        { "a tempo change in the second track of a format 1 file applies to every track",
          file (1, 96, { Track().at (0, { 0x99, 36, 100 }).at (192, { 0x99, 38, 100 }).at (192, { 0x99, 42, 100 }).end().chunk(),
                         Track().tempo (96, 1000000).end().chunk() }),
          { "0/0: 99 24 64", "72000/0: 99 26 64", "168000/0: 99 2a 64" }, {} },
        { "tempo changes on one tick: the last in track order holds",
          file (1, 96, { Track().tempo (0, 250000).at (96, { 0x99, 36, 100 }).end().chunk(),
                         Track().tempo (0, 1000000).end().chunk() }),
          { "48000/0: 99 24 64" }, {} },
        { "running status, across meta and system-exclusive events too",
          file (0, 96, { Track().at (0, { 0x99, 36, 100 }).at (48, { 38, 90 }).at (0, { 0xff, 0x01, 0x02, 'h', 'i' })
                                .at (48, { 36, 0 }).at (0, { 0xf0, 0x03, 0x7e, 0x7f, 0xf7 }).at (0, { 38, 0 })
                                .at (0, { 0xc9, 5 }).at (24, { 7 }).end().chunk() }),
          { "0/0: 99 24 64", "12000/0: 99 26 5a", "24000/0: 89 24 00", "24000/0: 89 26 00", "24000/0: c9 05", "30000/0: c9 07" }, {} },
        { "system-exclusive and meta events are skipped by their lengths, whatever they hold",
          sysexAndMeta(), { "24000/0: 99 24 64" }, {} },
        { "unknown chunks are skipped, even one holding a track's bytes",
          unknownChunkFirst(), plainEvents, {} },
        { "a RIFF MIDI file is read from its data chunk",
          riff (plain()), plainEvents, {} },
        { "a byte after the last chunk is ignored, with a warning",
          withByte (plain(), 0x00), plainEvents, { "1 byte after the last chunk" } },
        { "a missing last byte cuts the track short, with a warning",
          withoutLastByte (plain()), plainEvents, { "track 1 is said to hold 20 bytes but the file ends 1 byte short" } },
        { "events of several tracks on one tick are merged by track, then by file order",
          file (1, 96, { Track().at (48, { 0x99, 36, 1 }).end().chunk(),
                         Track().at (0, { 0x99, 38, 2 }).at (48, { 0x99, 42, 3 }).at (0, { 0x99, 46, 4 }).end().chunk(),
                         Track().at (0, { 0x99, 49, 5 }).at (48, { 0x99, 51, 6 }).end().chunk() }),
          { "0/1: 99 26 02", "0/2: 99 31 05", "12000/0: 99 24 01", "12000/1: 99 2a 03", "12000/1: 99 2e 04", "12000/2: 99 33 06" }, {} },
    };

    for (const auto& c : cases)
    {
        const auto f = readBytes (c.bytes);
        // Stops here on a refused file, because its events and warnings would say nothing useful.
        ASSERT_TRUE (f.ok) << c.name << ": " << f.error;
        EXPECT_EQ (joined (describe (f)), joined (c.events)) << c.name;
        // The counts must agree before the loop uses one index for both lists.
        ASSERT_EQ (f.warnings.size(), c.warnings.size()) << c.name << ":\n" << joined (f.warnings);
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE (f.warnings[i].find (c.warnings[i]), std::string::npos) << c.name << ": " << f.warnings[i];
    }
}

// SMPTE division gives ticks as parts of a film or video frame, so time follows from the tick
// alone. Each case is checked at two sample rates and in seconds.
TEST (MidiFileReader, SmpteTimeToTheExactFrame)
{
    // Frames by hand: 29.97 drop-frame runs 30 frames in 1001/30000 s each; the others are whole.
    struct Case { int fps, ticksPerFrame; std::uint32_t tick; std::int64_t at44k1, at48k; };
    // Audio frames are rounded to the nearest: 22.97 gives 23, 18.375 gives 18 and 14.71 gives 15.
    // A rate of 29 stands for 30000/1001, so 1800 frames last 1800 * 1001 / 30000 = 60.06 s, which
    // is 2648646 frames at 44.1 kHz.
    const Case cases[] = {
        { 24, 4, 96, 44100, 48000 },            // 1 s
        { 24, 80, 1, 23, 25 },                  // 1/1920 s: 22.97 and 25 frames
        { 25, 40, 1000, 44100, 48000 },         // 1 s
        { 25, 40, 1, 44, 48 },                  // 1 ms: 44.1 frames
        { 29, 1, 30, 44144, 48048 },            // 1.001 s: 44144.1 frames
        { 29, 1, 1800, 2648646, 2882880 },      // 60.06 s, not the 62.07 of 29 whole frames a second
        { 29, 100, 1, 15, 16 },                 // 1001/3000000 s: 14.71 and 16.016 frames
        { 30, 10, 3, 441, 480 },                // 10 ms
        { 30, 80, 1, 18, 20 },                  // 1/2400 s: 18.375 frames
    };
    for (const auto& c : cases)
    {
        // The tempo event is there to be ignored: ticks of this kind do not depend on beats, so a
        // reader that applied it would miss the expected frames.
        const auto f = readBytes (file (0, smpte (c.fps, c.ticksPerFrame),
                                        { Track().tempo (0, 1000000).at (c.tick, { 0x99, 36, 100 }).end().chunk() }));
        ASSERT_TRUE (f.ok) << c.fps << ": " << f.error;
        // The tempo is used for timing but not listed as an event, so only the note counts.
        ASSERT_EQ (f.events.size(), 1u);
        EXPECT_EQ (f.frameAt (f.events[0].tick, 44100), c.at44k1) << c.fps << " fps, " << c.ticksPerFrame << " ticks a frame, tick " << c.tick;
        EXPECT_EQ (f.frameAt (f.events[0].tick, 48000), c.at48k) << c.fps << " fps, " << c.ticksPerFrame << " ticks a frame, tick " << c.tick;
        // The same time by floating point, with 29 replaced by its real rate: 30 ticks at one a
        // frame give 30 * 1001 / 30000 = 1.001 s.
        const double seconds = (double) c.tick / c.ticksPerFrame / (c.fps == 29 ? 30000.0 / 1001.0 : c.fps);
        EXPECT_NEAR (f.secondsAt (f.events[0].tick), seconds, 1e-12);
    }
}

// Checks that ticks become sample frames by exact integer results, over short times and very long
// ones.
TEST (MidiFileReader, MetricalTimeIsExactAndRoundsHalvesUp)
{
    // 480 ticks a beat at 120 BPM: a tick is 1/960 s, 45.9375 frames at 44.1 kHz, so tick 8 falls
    // on 367.5 frames exactly and tick 1 000 000 000 on 45 937 500 000; at 100 BPM (600 000 us) a
    // third of a beat is 0.2 s, which no double holds exactly.
    struct Case { std::uint32_t microsecondsPerQuarter; std::uint32_t tick; std::uint32_t rate; std::int64_t frame; };
    // 250 000 000 ticks of 45.9375 frames make 11 484 375 000 exactly. In the last case tick,
    // tempo and rate multiply to about 1.7e21, more than 64 bits hold, so the order or width of
    // the arithmetic matters there.
    const Case cases[] = {
        { 500000, 8, 44100, 368 },
        { 500000, 1, 44100, 46 },
        { 500000, 250000000, 44100, 11484375000 },
        { 600000, 160, 44100, 8820 },
        { 600000, 160, 48000, 9600 },
        { 16777215, 268435455, 384000, 3602879473726 },   // the longest tempo and delta there are: 108 days
    };
    for (const auto& c : cases)
    {
        // The whole time is one delta, which the format limits to four bytes of seven bits:
        // 268435455 at most.
        const auto f = readBytes (file (0, 480, { Track().tempo (0, c.microsecondsPerQuarter).at (c.tick, { 0x99, 36, 100 }).end().chunk() }));
        ASSERT_TRUE (f.ok) << f.error;
        ASSERT_EQ (f.events.size(), 1u);
        EXPECT_EQ (f.frameAt (f.events[0].tick, c.rate), c.frame) << c.microsecondsPerQuarter << " us, tick " << c.tick;
    }
}

// Faults in the header, or a file over the size bound, refuse the file with an error. Faults
// inside or after the tracks keep the events read so far and leave a warning.
TEST (MidiFileReader, DamagedFilesAreReadAsFarAsTheyGoOrRefused)
{
    // Kept in a variable because the cases build ranges from its begin and end; two calls of
    // plain() would give iterators into different vectors.
    const auto plainFile = plain();
    // Wraps the bytes as they stand, with no delta or end of track added, so a case can spell out
    // its own damage.
    auto track = [] (const Bytes& body) { return chunk ("MTrk", body); };
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Null marks a file that must be read; otherwise events and warnings are not looked at.
        const char* error;                   // when refused: what the error says
        std::size_t events;                  // when read: how many events it gives
        // The number must match exactly. Several bodies lack an end of track, and that alone is
        // expected to raise no warning.
        std::vector<std::string> warnings;
    };
    // In the five-byte delta case the bad delta starts at byte 14 + 8 + 4 = 26, after the file
    // header, the track header and the first note. In the 4 GiB case the track has 4 real bytes,
    // so 4294967295 - 4 = 4294967291 are short.
    const Case cases[] = {
        { "not MIDI", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' }, "not a Standard MIDI File", 0, {} },
        { "empty", Bytes(), "not a Standard MIDI File", 0, {} },
        { "header cut short", Bytes (plainFile.begin(), plainFile.begin() + 12), "ends inside its header", 0, {} },
        { "header too short", chunk ("MThd", Bytes { 0, 0, 0, 1 }), "too short", 0, {} },
        { "format 3", file (3, 96, { plainFile }), "format 3 is not", 0, {} },
        { "no ticks a beat", file (0, 0, {}), "0 ticks a quarter", 0, {} },
        { "28 frames a second", file (0, smpte (28, 4), {}), "28 frames a second", 0, {} },
        { "no ticks a frame", file (0, smpte (25, 0), {}), "0 ticks a frame", 0, {} },
        { "longer than the bound", Bytes (MidiFileReader::maxBytes + 1, 0), "larger than 64 MiB", 0, {} },
        { "a longer header is passed over", [&] { auto b = chunk ("MThd", Bytes { 0, 0, 0, 1, 0, 96, 0xaa, 0xbb });
                                                 // Takes the plain file's track without its own
                                                 // 14-byte header. The new header has 8 bytes of
                                                 // data, so its last two must be skipped by the
                                                 // stated length to find the track.
                                                 append (b, Bytes (plainFile.begin() + 14, plainFile.end())); return b; }(),
          nullptr, 4, {} },
        { "a delta of five bytes", file (0, 96, { track (Bytes { 0, 0x99, 36, 100, 0x81, 0x81, 0x81, 0x81, 0x01, 0x89, 36, 0 }) }),
          nullptr, 1, { "track 1: a delta time longer than four bytes at byte 26" } },
        { "a length of five bytes", file (0, 96, { track (Bytes { 0, 0x99, 36, 100, 0, 0xf0, 0xff, 0xff, 0xff, 0xff, 0x0f }) }),
          nullptr, 1, { "an event length longer than four bytes" } },
        { "a data byte before any status", file (0, 96, { track (Bytes { 0, 36, 100, 0, 0x99, 38, 100 }) }),
          nullptr, 0, { "a data byte with no status before it" } },
        { "a status byte inside a message", file (0, 96, { track (Bytes { 0, 0x99, 36, 0x99, 38, 100 }) }),
          nullptr, 0, { "a status byte where a data byte belongs" } },
        { "a track ending inside a message", file (0, 96, { track (Bytes { 0, 0x99, 36, 100, 0, 0x89, 36 }) }),
          nullptr, 1, { "track 1 ends inside an event" } },
        { "a system-exclusive event longer than its track",
          file (0, 96, { track (Bytes { 0, 0x99, 36, 100, 0, 0xf0, 0x7f, 1, 2 }), Track().at (0, { 0x99, 38, 100 }).chunk() }, 1),
          nullptr, 2, { "track 1 ends inside an event", "the header names 1 track but the file holds 2" } },
        { "a track said to be 4 GiB long", [&] { auto b = header (0, 1, 96); append (b, chunk ("MTrk", Bytes { 0, 0x99, 36, 100 }, 0xffffffff)); return b; }(),
          nullptr, 1, { "track 1 is said to hold 4294967295 bytes but the file ends 4294967291 bytes short" } },
        { "an unknown chunk past the end", [&] { auto b = plainFile; append (b, chunk ("junk", Bytes { 1, 2 }, 100)); return b; }(),
          nullptr, 4, { "a chunk of type 'junk' runs past the end" } },
        { "seven stray bytes", [&] { auto b = plainFile; b.insert (b.end(), 7, 0xff); return b; }(),
          nullptr, 4, { "7 bytes after the last chunk" } },
        { "a header naming no tracks, and none", file (1, 96, {}), nullptr, 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto f = readBytes (c.bytes);
        // A refused case ends with its error text; the checks after this block are for files that
        // were read.
        if (c.error != nullptr)
        {
            EXPECT_FALSE (f.ok) << c.name;
            EXPECT_NE (f.error.find (c.error), std::string::npos) << c.name << ": " << f.error;
            continue;
        }
        ASSERT_TRUE (f.ok) << c.name << ": " << f.error;
        // Shows how far reading got: a fault ends its own track, but a later track still gives its
        // events, as with the overlong system-exclusive case and its 2.
        EXPECT_EQ (f.events.size(), c.events) << c.name;
        ASSERT_EQ (f.warnings.size(), c.warnings.size()) << c.name << ":\n" << joined (f.warnings);
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE (f.warnings[i].find (c.warnings[i]), std::string::npos) << c.name << ": " << f.warnings[i];
    }

    // A file of nothing but faults says so a bounded number of times.
    Bytes many = header (1, 1, 96);
    // Each track is a delta followed by a data byte with no status before it, so there are a
    // thousand faults, besides a header that names one track.
    for (int i = 0; i < 1000; ++i)
        append (many, track (Bytes { 0, 36 }));
    const auto f = readBytes (many);
    ASSERT_TRUE (f.ok);
    // Room for twenty warnings and one closing line that stands for the rest.
    EXPECT_LE (f.warnings.size(), 21u);
    // The closing line must come last, so that a reader of the list learns it was cut short.
    EXPECT_NE (f.warnings.back().find ("more faults"), std::string::npos) << f.warnings.back();
}
