/*
 * Checks the random generator and the hash against known values, then checks what Humanize::apply
 * does to the times and velocities of notes. The humanize tests work on copies of a regular grid
 * of notes, and notesOf gives each note a key that survives the move, so that before and after can
 * be compared note by note. Bounds, note lengths and the place of other events are checked first.
 * After that come repeatability for a given seed and path, and the independence of timing from
 * velocity.
 */
#include "render/Humanize.h"
#include "model/Pcg32.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

TEST (Pcg32, ReferenceOutputsAndMappings)
{
    // The reference implementation's demo: seed 42, stream 54.
    Pcg32 rng (42u, 54u);
    for (auto expected : { 0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu })
        EXPECT_EQ (rng.next(), expected);

    // Floats are the top 24 bits over 2^24.
    Pcg32 a (7u, 1u), b (7u, 1u);
    // Each starts at the far end, so the first draw replaces both.
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        const auto f = a.nextFloat();
        // Both generators start alike and advance together, so this also shows that a float uses
        // up exactly one output. 24 bits fit a float exactly, which allows an exact comparison and
        // keeps the largest value, 16777215 / 16777216, below 1.
        EXPECT_EQ (f, (float) (b.next() >> 8) / 16777216.0f);
        lowest = std::min (lowest, f);
        highest = std::max (highest, f);
    }
    EXPECT_GE (lowest, 0.0f);
    EXPECT_LT (highest, 1.0f);
    EXPECT_LT (lowest, 0.001f);
    EXPECT_GT (highest, 0.999f);

    // Bounded integers reach both ends and nothing beyond; a bound just over 2^31 (where a
    // plain modulo would favour the lower half two to one) comes out even.
    Pcg32 r (1u, 2u);
    std::map<std::int64_t, int> counts;
    // Seven possible values in 7000 draws make about 1000 of each. The spread is about 29, so a
    // margin of 150 is wide.
    for (int i = 0; i < 7000; ++i)
        ++counts[r.nextInRange (-3, 3)];
    ASSERT_EQ (counts.size(), 7u);
    EXPECT_EQ (counts.begin()->first, -3);
    EXPECT_EQ (counts.rbegin()->first, 3);
    for (auto [value, n] : counts)
        EXPECT_NEAR (n, 1000, 150) << value;

    const std::uint32_t bound = 0x80000001u;
    int lowerHalf = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const auto v = r.nextBelow (bound);
        ASSERT_LT (v, bound);
        lowerHalf += v < bound / 2 ? 1 : 0;
    }
    EXPECT_NEAR (lowerHalf, 2000, 200);
    // A bound of 0 has no value below it; the answer is 0 all the same.
    EXPECT_EQ (r.nextBelow (0), 0u);
    EXPECT_EQ (r.nextBelow (1), 0u);
    EXPECT_EQ (r.nextInRange (5, 5), 5);
    // This range holds 2^32 values, one more than an unsigned 32-bit count can express: a width
    // kept in 32 bits would wrap to 0.
    const auto wide = r.nextInRange (std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    EXPECT_GE (wide, std::numeric_limits<std::int32_t>::min());
    EXPECT_LE (wide, std::numeric_limits<std::int32_t>::max());
}

TEST (Pcg32, FnvAndFileKeys)
{
    // Published FNV-1a 64 test values.
    EXPECT_EQ (fnv1a64 ("", 0), 0xcbf29ce484222325ULL);
    EXPECT_EQ (fnv1a64 ("a", 1), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ (fnv1a64 ("foobar", 6), 0x85944171f73967e8ULL);

    // The key hashes the seed's little-endian bytes, then the path's UTF-8 bytes.
    const unsigned char seedBytes[8] = { 0x2a, 0, 0, 0, 0, 0, 0, 0 };
    // The third argument is the hash so far, so the path's bytes carry on from the seed's instead
    // of starting afresh.
    EXPECT_EQ (Humanize::fileKey (42, "grooves/g1.mid"), fnv1a64 ("grooves/g1.mid", 14, fnv1a64 (seedBytes, 8)));
    // The accented letter takes two bytes, so 9 bytes are hashed for 8 characters.
    const char* utf8 = "caf\xc3\xa9.mid";
    EXPECT_EQ (Humanize::fileKey (42, juce::String::fromUTF8 (utf8)), fnv1a64 (utf8, std::strlen (utf8), fnv1a64 (seedBytes, 8)));
    EXPECT_NE (Humanize::fileKey (1, "a.mid"), Humanize::fileKey (2, "a.mid"));
    EXPECT_NE (Humanize::fileKey (1, "a.mid"), Humanize::fileKey (1, "b.mid"));
}

namespace
{
    /** Notes on a 100 ms grid, 20 ms long, velocities cycling through the edges. */
    juce::MidiMessageSequence grid (int count)
    {
        juce::MidiMessageSequence s;
        // 1 and 127 are the ends of a note-on's range, and 2 and 126 lie one step inside, where
        // even the smallest change can reach the limit.
        const int velocities[] = { 1, 64, 127, 2, 126 };
        for (int i = 0; i < count; ++i)
        {
            const double t = 0.1 * i;
            s.addEvent (juce::MidiMessage::noteOn (10, 36 + i % 5, (juce::uint8) velocities[i % 5]), t);
            s.addEvent (juce::MidiMessage::noteOff (10, 36 + i % 5), t + 0.02);
            // The controller's value records where it belongs: value v sits at 0.4 * v + 0.001
            // seconds, which lets a test check its place without the original.
            if (i % 4 == 0)
                s.addEvent (juce::MidiMessage::controllerEvent (10, 4, i / 4), t + 0.001);
        }
        s.updateMatchedPairs();
        return s;
    }

    struct Note { double on, off; int velocity; };

    /** Notes by number and order, so moved notes can be matched to where they came from. */
    std::map<std::pair<int, int>, Note> notesOf (juce::MidiMessageSequence s)
    {
        // Works on its own copy, so linking the note-offs again does not touch the caller's
        // sequence.
        s.updateMatchedPairs();
        // Counts the notes met so far for each number: the first two notes of number 36 get the
        // keys {36, 0} and {36, 1}. This pairs notes rightly only while notes of one number keep
        // their order. On the grid they are 500 ms apart, and the largest shift tested is 250 ms
        // either way.
        std::map<int, int> seen;
        std::map<std::pair<int, int>, Note> notes;
        for (auto* e : s)
            if (e->message.isNoteOn())
            {
                const int n = e->message.getNoteNumber();
                // An off time of -1 marks a note-on without a note-off.
                notes[{ n, seen[n]++ }] = { e->message.getTimeStamp(),
                                            e->noteOffObject != nullptr ? e->noteOffObject->message.getTimeStamp() : -1.0,
                                            e->message.getVelocity() };
            }
        return notes;
    }

    juce::String dump (const juce::MidiMessageSequence& s)
    {
        // Nine decimals of a second, so differences well below a nanosecond do not show in the
        // text.
        juce::String out;
        for (auto* e : s)
            out << juce::String (e->message.getTimeStamp(), 9) << " " << e->message.getDescription() << "\n";
        return out;
    }
}

TEST (Humanize, StaysWithinItsBoundsAndKeepsNoteLengths)
{
    const auto original = grid (200);
    const auto before = notesOf (original);
    // Timing alone, velocity alone, both at a large size and both at a small one. 250 ms is more
    // than the grid's 100 ms, so neighbours can change places and the result has to be sorted
    // again.
    const struct { double ms; int velocity; } cases[] = { { 30.0, 0 }, { 0.0, 20 }, { 250.0, 127 }, { 1.0, 1 } };
    for (const auto& c : cases)
    {
        auto s = original;
        Humanize::apply (s, { 99, c.ms, c.velocity }, "set/a.mid");
        const auto after = notesOf (s);
        ASSERT_EQ (after.size(), before.size());

        bool anyMoved = false, anyChanged = false;
        for (const auto& [key, was] : before)
        {
            // Throws if a note's key has gone missing, which fails the test.
            const auto& now = after.at (key);
            const double shift = now.on - was.on;
            EXPECT_GE (now.on, 0.0);
            EXPECT_GE (shift, -c.ms / 1000.0 - 1e-12);   // holding at 0 only ever shortens a move
            EXPECT_LE (shift, c.ms / 1000.0 + 1e-12);
            // The note-off must move by as much as its note-on.
            EXPECT_NEAR (now.off - now.on, was.off - was.on, 1e-9);
            // The change is cut off at the ends of the range: with an amount of 20, velocity 2 may
            // become 1 to 22, and 126 may become 106 to 127.
            EXPECT_GE (now.velocity, juce::jmax (1, was.velocity - c.velocity));
            EXPECT_LE (now.velocity, juce::jmin (127, was.velocity + c.velocity));
            anyMoved = anyMoved || shift != 0.0;
            anyChanged = anyChanged || now.velocity != was.velocity;
        }
        // Works both ways: an amount of 0 must leave every note exactly as it was, and any other
        // must change at least one.
        EXPECT_EQ (anyMoved, c.ms > 0.0);
        EXPECT_EQ (anyChanged, c.velocity > 0);

        // Other events stay where they were; the result is in time order.
        int controllers = 0;
        for (int i = 0; i < s.getNumEvents(); ++i)
        {
            const auto& m = s.getEventPointer (i)->message;
            if (i > 0)
            {
                EXPECT_LE (s.getEventPointer (i - 1)->message.getTimeStamp(), m.getTimeStamp());
            }
            if (m.isController())
            {
                EXPECT_NEAR (m.getTimeStamp(), 0.4 * m.getControllerValue() + 0.001, 1e-9);
                ++controllers;
            }
        }
        // One controller for every fourth of the 200 notes.
        EXPECT_EQ (controllers, 50);
    }

    // Notes at the very start: those drawn earlier are held at 0, the others move later.
    juce::MidiMessageSequence start;
    // Each note has a number of its own, so no two can be mixed up.
    for (int n = 0; n < 100; ++n)
    {
        start.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0.0);
        start.addEvent (juce::MidiMessage::noteOff (1, n), 0.05);
    }
    Humanize::apply (start, { 3, 10.0, 0 }, "start.mid");
    int heldAtZero = 0;
    for (const auto& [key, note] : notesOf (start))
    {
        EXPECT_GE (note.on, 0.0);
        EXPECT_LT (note.on, 0.010);
        // A note held at 0 keeps its length too: its end stays at 0.05 and is not pulled earlier
        // by the part of the move that was cut off.
        EXPECT_NEAR (note.off - note.on, 0.05, 1e-9);
        heldAtZero += note.on == 0.0 ? 1 : 0;
    }
    // About half of 100 notes should be drawn earlier and end up at 0; the limits leave room for
    // chance.
    EXPECT_GT (heldAtZero, 30);
    EXPECT_LT (heldAtZero, 70);
}

TEST (Humanize, SameSeedAndPathSameResult)
{
    const auto original = grid (50);
    auto humanized = [&] (std::uint64_t seed, double ms, int velocity, const char* path)
    {
        // A fresh copy each time, since apply changes the sequence it is given.
        auto s = original;
        Humanize::apply (s, { seed, ms, velocity }, path);
        return dump (s);
    };

    EXPECT_EQ (humanized (5, 20.0, 10, "x/g1.mid"), humanized (5, 20.0, 10, "x/g1.mid"));
    EXPECT_NE (humanized (5, 20.0, 10, "x/g1.mid"), humanized (6, 20.0, 10, "x/g1.mid"));
    EXPECT_NE (humanized (5, 20.0, 10, "x/g1.mid"), humanized (5, 20.0, 10, "x/g2.mid"));
    // With both amounts at 0 the seed and the path make no difference.
    EXPECT_EQ (humanized (5, 0.0, 0, "x/g1.mid"), dump (original));

    // Timing and velocity draw from streams of their own: adding one leaves the other alone.
    const auto timesOnly = notesOf ([&] { auto s = original; Humanize::apply (s, { 5, 20.0, 0 }, "p.mid"); return s; }());
    const auto both = notesOf ([&] { auto s = original; Humanize::apply (s, { 5, 20.0, 30 }, "p.mid"); return s; }());
    const auto velocityOnly = notesOf ([&] { auto s = original; Humanize::apply (s, { 5, 0.0, 30 }, "p.mid"); return s; }());
    for (const auto& [key, note] : both)
    {
        // Compared exactly, not within a margin: a single draw taken from the wrong stream would
        // shift all the draws after it.
        EXPECT_EQ (note.on, timesOnly.at (key).on);
        EXPECT_EQ (note.velocity, velocityOnly.at (key).velocity);
    }
}
