// The renderer's block events: appended in one pass, the buffers must be byte for byte what
// inserting each event with MidiBuffer::addEvent gives, for every kind of message and block
// size, and once the buffer has grown, filling it allocates nothing more. The engine's notes
// of a block, taken from the file or from a host's buffer, must be the notes of that buffer.
#include "render/BlockEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    /** Blocks built event by event with MidiBuffer::addEvent, taking the events in the same
        order and at the same offsets. */
    struct InsertedOneByOne
    {
        // Held by reference, so the sequence must outlive this struct and must not be edited
        // between blocks.
        const juce::MidiMessageSequence& events;
        double rate;
        // The first event not yet handed out. It carries over from one fill to the next, so blocks
        // have to be asked for in rising order, without gaps.
        int next = 0;

        void fill (juce::int64 start, int numSamples, juce::MidiBuffer& midi)
        {
            // Without this, events of the last block would stay in the buffer and be compared
            // again.
            midi.clear();
            for (; next < events.getNumEvents(); ++next)
            {
                const auto& m = events.getEventPointer (next)->message;
                // Times go to the nearest frame: at 1000 frames a second, 0.0646 s is 64.6 and
                // lands on frame 65, while 0.0004 s lands on frame 0.
                const auto frame = (juce::int64) std::llround (m.getTimeStamp() * rate);
                // Stops at the first event past the block without looking behind it, so an event
                // with an earlier time further on waits until the one ahead of it is due.
                if (frame >= start + numSamples)
                    break;
                // Events already overdue are held at the block's first sample: frame -5 in the
                // block at 0 gets offset 0. The upper limit needs numSamples to be at least 1.
                midi.addEvent (m, (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples - 1, frame - start));
            }
        }
    };

    juce::MidiMessage at (juce::MidiMessage m, double seconds)
    {
        m.setTimeStamp (seconds);
        return m;
    }

    std::vector<juce::uint8> bytesOf (const juce::MidiBuffer& midi)
    {
        // The raw storage holds each event's position and size as well as its message, so
        // comparing it also catches events in a different order or at a different offset.
        return { midi.data.begin(), midi.data.end() };
    }
}

TEST (BlockEvents, BlocksHoldWhatInsertingEachEventGives)
{
    constexpr double rate = 1000.0;   // a frame a millisecond: times below are in frames
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0x02, 0x03, 0xf7 };
    // Has no closing 0xf7, so only the size given with the message tells where it ends.
    const juce::uint8 cutSysex[] = { 0xf0, 0x11, 0x22 };

    struct Case
    {
        // Printed when a check fails, to tell the cases apart.
        const char* what;
        std::function<void (juce::MidiMessageSequence&)> build;
    };
    const Case cases[] = {
        { "thousands of notes on one tick", [] (auto& s)
          {
              // All fall on frame 100: offset 36 of the second block of 64, or a block of its own
              // when blocks are one frame long. Velocities run from 1 to 127, since a note-on with
              // velocity 0 would count as a note-off.
              for (int i = 0; i < 3000; ++i)
                  s.addEvent (at (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) (1 + i % 127)), 0.1));
          } },
        { "spread over blocks, on their edges and before the start", [] (auto& s)
          {
              // With blocks of 64, frame 63 ends the first and 64 opens the second; with blocks of
              // 500, 499 and 500 do the same.
              for (double frame : { -5.0, 0.0, 0.4, 63.0, 64.0, 64.6, 127.0, 128.0, 499.0, 500.0, 501.0, 999.0 })
                  s.addEvent (at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), frame / 1000.0));
          } },
        { "every kind of message", [&] (auto& s)
          {
              // The note-off below is the one note here, so the engine's list must leave out the
              // other nine messages.
              s.addEvent (at (juce::MidiMessage::controllerEvent (2, 7, 99), 0.010));
              s.addEvent (at (juce::MidiMessage::pitchWheel (3, 9000), 0.010));
              s.addEvent (at (juce::MidiMessage::programChange (4, 5), 0.011));
              s.addEvent (at (juce::MidiMessage::channelPressureChange (5, 60), 0.012));
              s.addEvent (at (juce::MidiMessage::aftertouchChange (6, 40, 30), 0.013));
              s.addEvent (at (juce::MidiMessage::noteOff (1, 36), 0.013));
              s.addEvent (at (juce::MidiMessage (sysex, (int) sizeof (sysex)), 0.014));
              s.addEvent (at (juce::MidiMessage (cutSysex, (int) sizeof (cutSysex)), 0.015));
              s.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0.016));
              s.addEvent (at (juce::MidiMessage::midiClock(), 0.016));
          } },
        { "times changed after sorting", [] (auto& s)
          {
              for (int i = 0; i < 20; ++i)
                  s.addEvent (at (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90), i * 0.003));
              // Setting the time on the message itself does not sort the sequence again. Event 3
              // is now due at frame 1 but still stands behind event 2 at frame 6, so with blocks
              // of one frame it comes out at frame 6.
              s.getEventPointer (3)->message.setTimeStamp (0.001);
              s.getEventPointer (10)->message.setTimeStamp (0.0);
          } },
    };

    // One buffer serves every case and block size, so each fill must replace what the last one
    // left.
    auto fromHost = std::make_unique<EngineEventBuffer>();
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence sequence;
        c.build (sequence);
        int notesInFile = 0;
        for (const auto* e : sequence)
            notesInFile += e->message.isNoteOnOrOff() ? 1 : 0;

        // Blocks of one frame force every offset to 0.
        for (const int blockSize : { 1, 64, 500 })
        {
            // One instance for each kind of output, so that each goes through the whole sequence
            // by itself.
            BlockEvents blocks (sequence, rate), noteBlocks (sequence, rate);
            InsertedOneByOne reference { sequence, rate };
            juce::MidiBuffer midi, expected;
            std::vector<EngineEvent> notes;
            int notesSeen = 0;
            // Runs past frame 999, the latest event of the cases, so that everything has been
            // handed out when the totals are compared.
            for (juce::int64 start = 0; start < 1100; start += blockSize)
            {
                blocks.fill (start, blockSize, midi);
                reference.fill (start, blockSize, expected);
                ASSERT_EQ (bytesOf (midi), bytesOf (expected))
                    << c.what << ", blocks of " << blockSize << ", the block at " << start;

                noteBlocks.fill (start, blockSize, notes);
                // Fed from the reference buffer, so the host's path does not depend on the one it
                // is compared with.
                fromHost->fill (expected);
                const auto hostNotes = fromHost->view();
                ASSERT_EQ ((int) notes.size(), hostNotes.count) << c.what << ", blocks of " << blockSize << ", the block at " << start;
                for (int k = 0; k < hostNotes.count; ++k)
                {
                    const auto& a = notes[(size_t) k];
                    const auto& b = hostNotes.first[k];
                    ASSERT_TRUE (a.frame == b.frame && a.size == 3 && b.size == 3
                                 && std::equal (a.bytes, a.bytes + 3, b.bytes))
                        << c.what << ", blocks of " << blockSize << ", the block at " << start << ", note " << k;
                }
                notesSeen += hostNotes.count;
            }
            // Both paths could agree block by block and still lose the same notes; the total rules
            // that out.
            EXPECT_EQ (notesSeen, notesInFile) << c.what << ", blocks of " << blockSize;
        }
    }
}

TEST (BlockEvents, AWarmBufferIsFilledWithoutGrowing)
{
    constexpr double rate = 48000.0;
    juce::MidiMessageSequence sequence;
    // Block 0 gets 500 notes, block 1 gets 450, down to 150 in block 7, each group on its block's
    // first frame.
    for (int block = 0; block < 8; ++block)
        for (int i = 0; i < 500 - block * 50; ++i)
            sequence.addEvent (at (juce::MidiMessage::noteOn (1, 36 + i % 12, (juce::uint8) 100), block * 256 / rate));

    BlockEvents blocks (sequence, rate);
    juce::MidiBuffer midi;
    blocks.fill (0, 256, midi);   // the busiest block first
    ASSERT_EQ (midi.getNumEvents(), 500);
    // Taken after the first fill, which may still grow the buffer. The same address later on shows
    // that the storage was not moved.
    const auto* storage = midi.data.begin();
    for (int block = 1; block < 8; ++block)
    {
        blocks.fill (block * 256, 256, midi);
        EXPECT_EQ (midi.getNumEvents(), 500 - block * 50);
        EXPECT_EQ (midi.data.begin(), storage) << "block " << block;
    }
}

TEST (BlockEvents, AHostBlockBeyondTheEnginesRoomKeepsItsFirstNotes)
{
    // The audio thread cannot grow the room: a block with more notes than it holds plays the
    // first ones, in order, and drops the rest rather than allocating.
    juce::MidiBuffer midi;
    const int extra = 100;
    // 64 notes share each frame and the note numbers count up, so a kept note's number and frame
    // show which one it was.
    for (int i = 0; i < EngineEventBuffer::capacity + extra; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100), i / 64);
    auto room = std::make_unique<EngineEventBuffer>();
    room->fill (midi);
    const auto notes = room->view();
    ASSERT_EQ (notes.count, EngineEventBuffer::capacity);
    EXPECT_EQ (notes.first[0].bytes[1], 0);
    // The last note kept is the one at index capacity - 1; the 100 after it are gone.
    EXPECT_EQ (notes.first[notes.count - 1].bytes[1], (EngineEventBuffer::capacity - 1) % 128);
    EXPECT_EQ (notes.first[notes.count - 1].frame, (EngineEventBuffer::capacity - 1) / 64);
}
