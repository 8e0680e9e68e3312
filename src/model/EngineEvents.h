#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** One MIDI event of a block, as the engine reads it: its frame within the block and its first
    three bytes (status, then data). The engine plays only notes, so nothing longer is kept. */
struct EngineEvent
{
    int frame = 0;
    std::uint8_t bytes[3] {};
    std::uint8_t size = 0;

    /** any: the event a MIDI message at `frame` is to the engine, or false when it is nothing
        the engine acts on (anything but a note-on or note-off of three bytes). */
    static bool ofMessage (const std::uint8_t* data, int numBytes, int frame, EngineEvent& out) noexcept
    {
        if (numBytes < 3 || ((data[0] & 0xf0) != 0x80 && (data[0] & 0xf0) != 0x90))
            return false;
        out.frame = frame;
        out.bytes[0] = data[0];
        out.bytes[1] = data[1];
        out.bytes[2] = data[2];
        out.size = 3;
        return true;
    }
};

/** A block's events in time order (frames never decreasing), read but not owned. */
struct EngineEvents
{
    const EngineEvent* first = nullptr;
    int count = 0;

    const EngineEvent* begin() const noexcept { return first; }
    const EngineEvent* end() const noexcept { return first + count; }
};

/** Room for one block's events, made once: what a host's juce::MidiBuffer becomes on the audio
    thread without allocating. Only the events the engine acts on are kept (note-ons and
    note-offs of three bytes); beyond `capacity` of them in one block the rest are dropped.

    Threads: fill and view on the thread that renders (audio); made on any. */
class EngineEventBuffer
{
public:
    static constexpr int capacity = 8192;

    /** audio: replaces the events with the notes of `midi`, in its order. */
    void fill (const juce::MidiBuffer& midi) noexcept
    {
        count = 0;
        for (const auto metadata : midi)
        {
            if (count == capacity)
                break;
            if (EngineEvent::ofMessage (metadata.data, metadata.numBytes, metadata.samplePosition, events[(size_t) count]))
                ++count;
        }
    }

    /** audio: the events last filled in. */
    EngineEvents view() const noexcept { return { events.data(), count }; }

private:
    std::array<EngineEvent, capacity> events {};
    int count = 0;
};
