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
            if (metadata.numBytes < 3)
                continue;
            const auto status = metadata.data[0] & 0xf0;
            if (status != 0x80 && status != 0x90)
                continue;
            if (count == capacity)
                break;
            auto& e = events[(size_t) count++];
            e.frame = metadata.samplePosition;
            e.bytes[0] = metadata.data[0];
            e.bytes[1] = metadata.data[1];
            e.bytes[2] = metadata.data[2];
            e.size = 3;
        }
    }

    /** audio: the events last filled in. */
    EngineEvents view() const noexcept { return { events.data(), count }; }

private:
    std::array<EngineEvent, capacity> events {};
    int count = 0;
};
