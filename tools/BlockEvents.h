#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

/** A MIDI file's events handed out block by block: each event goes to the block holding the
    frame nearest its time, at its offset there, so the audio does not depend on the block
    size. One reader per thread, reading its blocks in order; the sequence is shared.

    The events of a block are appended to the buffer's bytes in one pass, in JUCE's own layout
    (int32 frame, uint16 size, the message's bytes): MidiBuffer::addEvent looks for its place
    from the start on every insert, which made a file of tens of thousands of events on one
    tick take minutes. The sequence is in time order, so appending keeps the buffer sorted; the
    bytes' storage is kept from block to block, so once warm nothing is allocated. */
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
                append (midi, m.getRawData(), m.getRawDataSize(), offset);
            lastOffset = juce::jmax (lastOffset, offset);
            ++next;
        }
    }

private:
    /** The length MidiBuffer::addEvent would keep of these bytes: a SysEx up to its end
        marker, a channel message its status byte's length; 0 for bytes it would drop. */
    static int eventLength (const juce::uint8* data, int size) noexcept
    {
        if (size <= 0)
            return 0;
        const auto status = (unsigned int) data[0];
        if (status == 0xf0 || status == 0xf7)
        {
            int i = 1;
            while (i < size)
                if (data[i++] == 0xf7)
                    break;
            return i;
        }
        if (status == 0xff)
            return -1;   // a meta event: left to addEvent, which knows its length field
        if (status >= 0x80)
            return juce::jmin (size, juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) status));
        return 0;
    }

    static void append (juce::MidiBuffer& midi, const juce::uint8* data, int size, int offset)
    {
        const int length = eventLength (data, size);
        if (length < 0)
        {
            midi.addEvent (data, size, offset);
            return;
        }
        if (length == 0 || length > 0xffff)
            return;

        constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
        auto& bytes = midi.data;
        const int at = bytes.size();
        bytes.insertMultiple (at, 0, headerBytes + length);   // at the end: no bytes move
        auto* d = bytes.begin() + at;
        const auto frame = (juce::int32) offset;
        const auto numBytes = (juce::uint16) length;
        std::memcpy (d, &frame, sizeof (frame));
        std::memcpy (d + sizeof (frame), &numBytes, sizeof (numBytes));
        std::memcpy (d + headerBytes, data, (size_t) length);
    }

    const juce::MidiMessageSequence& events;
    double rate;
    int next = 0;
};
