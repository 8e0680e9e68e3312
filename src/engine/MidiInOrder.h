#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

/** Filling a juce::MidiBuffer with events that come in time order, in one pass.

    MidiBuffer::addEvent looks for each event's place from the start of the buffer, so a block
    of n events costs n * n / 2 steps: a file of tens of thousands of events on one tick took
    minutes to render, and a device or host block full of controllers costs the audio thread
    the same. Events in time order are appended at the end in JUCE's own layout (int32 frame,
    uint16 size, the message's bytes), the same bytes addEvent would store; a buffer that has
    room (MidiBuffer::ensureSize) grows by nothing, so these allocate nothing once warm. */
namespace MidiInOrder
{
    /** any: the length MidiBuffer::addEvent would keep of these bytes: a SysEx up to its end
        marker, a channel message its status byte's length; 0 for bytes it would drop. */
    inline int eventLength (const juce::uint8* data, int size) noexcept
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

    /** any (the buffer's owner): adds the event at the end; it must not be earlier than the
        events already there. A meta event is left to addEvent, which knows its length field. */
    inline void append (juce::MidiBuffer& midi, const juce::uint8* data, int size, int offset)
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

    /** any (the buffer's owner): `into` becomes the events of `a` and `b` in time order (those of
        `a` first among events on one frame), dropping whatever would take it past `maxBytes`
        rather than growing it. Both must be in time order, as MidiBuffers always are. */
    inline void merge (const juce::MidiBuffer& a, const juce::MidiBuffer& b, juce::MidiBuffer& into, int maxBytes)
    {
        into.clear();
        auto ia = a.cbegin(), ib = b.cbegin();
        while (ia != a.cend() || ib != b.cend())
        {
            const bool fromA = ib == b.cend() || (ia != a.cend() && (*ia).samplePosition <= (*ib).samplePosition);
            const auto event = fromA ? *ia : *ib;
            if (fromA) ++ia; else ++ib;
            const auto size = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + event.numBytes;
            if (into.data.size() + size > maxBytes)
                continue;
            append (into, event.data, event.numBytes, event.samplePosition);
        }
    }
}
