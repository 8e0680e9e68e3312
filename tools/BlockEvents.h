#pragma once

#include "engine/MidiInOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** A MIDI file's events handed out block by block: each event goes to the block holding the
    frame nearest its time, at its offset there, so the audio does not depend on the block
    size. One reader per thread, reading its blocks in order; the sequence is shared.

    The events of a block are appended in one pass (MidiInOrder): the sequence is in time order,
    so appending keeps the buffer sorted; the bytes' storage is kept from block to block, so
    once warm nothing is allocated. */
class BlockEvents
{
public:
    BlockEvents (const juce::MidiMessageSequence& sequence, double sampleRate) noexcept
        : events (sequence), rate (sampleRate) {}

    /** any (one thread per reader): replaces `midi` with the events of the block of
        numSamples frames starting at frame `start`. Blocks must come in order, without gaps. */
    void fill (juce::int64 start, int numSamples, juce::MidiBuffer& midi)
    {
        midi.clear();
        int lastOffset = 0;
        while (next < events.getNumEvents())
        {
            const auto& m = events.getEventPointer (next)->message;
            const auto frame = (juce::int64) std::llround (m.getTimeStamp() * rate);
            if (frame >= start + numSamples)
                break;
            const auto offset = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples - 1, frame - start);
            // A sequence out of order (never one read from a file, which is sorted) still
            // lands in order, the slow way.
            if (offset < lastOffset)
                midi.addEvent (m, offset);
            else
                MidiInOrder::append (midi, m.getRawData(), m.getRawDataSize(), offset);
            lastOffset = juce::jmax (lastOffset, offset);
            ++next;
        }
    }

private:
    const juce::MidiMessageSequence& events;
    double rate;
    int next = 0;
};
