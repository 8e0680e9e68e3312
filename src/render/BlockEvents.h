#pragma once

#include "model/EngineEvents.h"
#include "engine/MidiInOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

/** A MIDI file's events handed out block by block: each event goes to the block holding the
    frame nearest its time, at its offset there, so the audio does not depend on the block
    size. One reader per thread, reading its blocks in order; the sequence is shared.

    A block's events come as a juce::MidiBuffer (every event, as a host would send them) or
    as the engine's notes. They are appended in one pass: the sequence is in time order, so
    appending keeps them sorted; their storage is kept from block to block, so once warm
    nothing is allocated. */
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
        forEachInBlock (start, numSamples, [&] (const juce::MidiMessage& m, int offset)
        {
            // A sequence out of order (never one read from a file, which is sorted) still
            // lands in order, the slow way.
            if (offset < lastOffset)
                midi.addEvent (m, offset);
            else
                MidiInOrder::append (midi, m.getRawData(), m.getRawDataSize(), offset);
            lastOffset = juce::jmax (lastOffset, offset);
        });
    }

    /** any (one thread per reader): replaces `events` with the notes of the block of
        numSamples frames starting at frame `start`, in time order (what the engine plays; it
        reads nothing else). Blocks must come in order, without gaps. Once `events` has grown
        to the busiest block's size nothing is allocated. */
    void fill (juce::int64 start, int numSamples, std::vector<EngineEvent>& out)
    {
        out.clear();
        int lastOffset = 0;
        forEachInBlock (start, numSamples, [&] (const juce::MidiMessage& m, int offset)
        {
            EngineEvent e;
            if (! EngineEvent::ofMessage (m.getRawData(), m.getRawDataSize(), offset, e))
                return;
            // A sequence out of order (never one read from a file, which is sorted) still
            // lands in order, after the events already on its frame.
            if (e.frame < lastOffset)
                out.insert (std::upper_bound (out.begin(), out.end(), e.frame,
                                              [] (int frameOf, const EngineEvent& x) { return frameOf < x.frame; }), e);
            else
                out.push_back (e);
            lastOffset = juce::jmax (lastOffset, e.frame);
        });
    }

    /** any: the events of a block filled by fill, as the engine takes them. */
    static EngineEvents view (const std::vector<EngineEvent>& events) noexcept
    {
        return { events.data(), (int) events.size() };
    }

private:
    // Each event of the block from `start`, with its frame inside the block (events stamped
    // before it land on its first frame), consuming them; blocks come in order.
    template <typename Take>
    void forEachInBlock (juce::int64 start, int numSamples, Take&& take)
    {
        while (next < events.getNumEvents())
        {
            const auto& m = events.getEventPointer (next)->message;
            const auto frame = (juce::int64) std::llround (m.getTimeStamp() * rate);
            if (frame >= start + numSamples)
                break;
            ++next;
            take (m, (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples - 1, frame - start));
        }
    }

    const juce::MidiMessageSequence& events;
    double rate;
    int next = 0;
};
