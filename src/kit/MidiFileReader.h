#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** A Standard MIDI File (1.0) read into the channel messages it plays, in the order it plays
    them, with their times kept exact.

    Formats 0 and 1 play their tracks together: tempo changes from every track apply to all,
    and events on one tick come in track order, then in the order the track holds them. A
    format 2 file's tracks play one after another, each starting where the one before ended
    (its end-of-track event), the tempo carrying on from the track before until a track sets
    its own. Divisions are ticks per quarter note, or SMPTE frames (24, 25, 29.97 drop-frame
    and 30 a second) of some ticks each; SMPTE time ignores tempo events.

    Nothing is invented and nothing reordered: every note-on and note-off is handed on as the
    file has it (a note-on of velocity 0 as the note-off it means), two note-ons of one note
    without a note-off between stay two note-ons, and a note-off on the tick of a note-on stays
    on whichever side of it the file put it. System-exclusive and meta events are skipped by
    their lengths (running status carries over them, as files written by many sequencers
    expect); chunks other than the header and tracks are skipped whole.

    Times are fractions with a fixed denominator per file, accumulated in 128-bit integers
    tempo segment by tempo segment, so a frame is rounded once, from the exact time.

    Damaged files are read as far as they make sense, each tolerated fault named in
    `warnings`: bytes after the last chunk, a track (or chunk) said to be longer than what
    the file holds (cut at the end), an event cut off or damaged (its track is read up to it).
    A file whose header cannot be read is refused with `error`. Input is bounded (maxBytes),
    numbers take at most four bytes, and no arithmetic can overflow.

    Pure (no files, no globals): any thread. */
namespace MidiFileReader
{
    /** Larger inputs are refused (the renderer's bound for a MIDI file). */
    inline constexpr std::size_t maxBytes = 64u * 1024u * 1024u;

    /** Exact times: wide enough for any time a bounded file can reach, times any sample rate. */
    __extension__ typedef unsigned __int128 Time;

    /** A channel message of the file. */
    struct Event
    {
        std::uint64_t tick = 0;     // from the start of the piece (format 2: after the tracks before)
        std::uint32_t track = 0;    // its track, counted from 0 in file order
        std::uint8_t bytes[3] {};   // status (running status resolved), then the data bytes
        std::uint8_t size = 0;      // 2 or 3

        bool isNoteOn() const noexcept  { return (bytes[0] & 0xf0) == 0x90; }
        bool isNoteOff() const noexcept { return (bytes[0] & 0xf0) == 0x80; }
    };

    /** Where one tempo starts: microseconds a quarter note from `tick` on. */
    struct TempoSegment
    {
        std::uint64_t tick = 0;
        Time timeAtTick = 0;   // in the file's time units (see File)
        std::uint32_t microsecondsPerQuarter = 500000;
    };

    struct File
    {
        bool ok = false;
        std::string error;                   // when !ok: why nothing could be read
        std::vector<std::string> warnings;   // faults tolerated, each a sentence fragment

        int format = 0;
        int tracksDeclared = 0, tracksRead = 0;
        int ticksPerQuarter = 0;             // metrical division, or 0 for SMPTE
        int smpteFormat = 0;                 // 24, 25, 29 (29.97 drop-frame) or 30; 0 when metrical
        int ticksPerFrame = 0;

        std::vector<Event> events;           // in playing order
        std::vector<TempoSegment> tempo;     // metrical only: in tick order, the first at tick 0

        /** Seconds are timeAt (tick) / timeDenominator: ticks x microseconds per quarter
            (summed over the tempo segments) over ticks per quarter x 10^6; for SMPTE, ticks over
            frames a second x ticks per frame (at 29.97, ticks x 1001 over 30000 x ticks per frame). */
        std::uint64_t timeDenominator = 1;

        /** any: the exact time of a tick, in units of 1 / timeDenominator seconds. */
        Time timeAt (std::uint64_t tick) const noexcept;

        /** any: the time of a tick in seconds, the double nearest the exact time (to within
            one step of the double). */
        double secondsAt (std::uint64_t tick) const noexcept;

        /** any: the frame a tick falls on at a sample rate of whole Hz (at least 1), the
            exact time rounded to the nearest frame, halves up. */
        std::int64_t frameAt (std::uint64_t tick, std::uint32_t sampleRate) const noexcept;
    };

    /** any: reads `size` bytes of a MIDI file (a RIFF "RMID" file's MIDI data too). */
    File read (const void* data, std::size_t size);
}
