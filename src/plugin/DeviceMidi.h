#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** MIDI from a device that reads it in its own audio callback (the standalone's JACK device
    reads its MIDI port in the same callback as its audio), played with each block's own events
    at their frames.

    Threads: setSlot on the message thread while no block runs; withBlock on the audio thread. */
class DeviceMidi
{
public:
    /** Where the device puts each block's events: set on the audio thread just before the block
        is processed, cleared after it. The slot belongs to the device's type, which outlives
        every processor it plays. */
    struct Slot
    {
        std::atomic<const juce::MidiBuffer*> block { nullptr };
    };

    /** The room a block's events get when device events join them. */
    static constexpr int maxBytes = 16384;

    DeviceMidi() { merged.ensureSize ((size_t) maxBytes); }

    /** message, while no block runs: the slot whose events join each block's, or null for none. */
    void setSlot (const Slot* slot) noexcept { current.store (slot, std::memory_order_release); }

    /** audio: the block's events with the device's merged in (up to maxBytes of both; beyond
        that the rest are dropped, as growing the buffer would allocate). */
    const juce::MidiBuffer& withBlock (const juce::MidiBuffer& midi) noexcept;

private:
    std::atomic<const Slot*> current { nullptr };
    juce::MidiBuffer merged;    // room made beforehand
};
