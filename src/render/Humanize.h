#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** Small random departures from the MIDI file, reproducible from a seed: each note-on moves by
    a uniform offset (its note-off with it) and its velocity by a uniform step.

    Every file gets its own numbers: its key is FNV-1a 64 over the seed's eight little-endian
    bytes followed by the UTF-8 bytes of the file's relative path (as the batch list names it;
    for a single render, the MIDI file's name). Timing offsets come from PCG32 stream 1 of that
    key and velocity steps from stream 2, so turning one on never changes the other, and the
    same seed and path give the same result however the batch is split across workers. */
namespace Humanize
{
    struct Settings
    {
        std::uint64_t seed = 0;
        double timeMs = 0.0;   // offsets are uniform in [-timeMs, +timeMs)
        int velocity = 0;      // steps are uniform integers in [-velocity, +velocity]

        bool isActive() const noexcept { return timeMs > 0.0 || velocity > 0; }
    };

    /** any: the key the file's generators are seeded with. */
    std::uint64_t fileKey (std::uint64_t seed, const juce::String& relativePath);

    /** any: humanizes a sequence whose time stamps are in seconds. Note-ons are visited in
        time order; a note-on never moves before time 0 (its note-off moves by the same
        amount, so notes keep their lengths); velocities stay within 1..127. Other events are
        left alone. Does nothing when the settings are inactive. */
    void apply (juce::MidiMessageSequence& sequence, const Settings& settings, const juce::String& relativePath);
}
