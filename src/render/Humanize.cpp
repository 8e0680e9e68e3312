/*
 * Shifts the note-ons of a sequence by random amounts in time and velocity, the same way each time
 * for the same seed and relative path. fileKey turns those two into the key of the random streams,
 * and pairNotes links each note-on to its note-off so that apply can move both together. Pairing
 * goes by the order of events, so each pairing follows a sort.
 */
#include "render/Humanize.h"

#include "render/Pcg32.h"

#include <array>

std::uint64_t Humanize::fileKey (std::uint64_t seed, const juce::String& relativePath)
{
    unsigned char seedBytes[8];
    // Shifting the bytes out, lowest first, gives the same key whatever the machine's byte order.
    for (int i = 0; i < 8; ++i)
        seedBytes[i] = (unsigned char) (seed >> (8 * i));
    const auto utf8 = relativePath.toUTF8();
    // The hash of the seed is the start value for the hash of the path. The 1 taken off is the
    // terminating zero that sizeInBytes counts.
    return fnv1a64 (utf8.getAddress(), utf8.sizeInBytes() - 1, fnv1a64 (seedBytes, sizeof (seedBytes)));
}

namespace
{
    /** Each note-on's note-off: the next event of its channel and note when that is a
        note-off. JUCE's own pairing puts a note-off of its making before a second note-on of a
        held note, which would release a hit the file lets ring; here that note-on simply has
        no note-off to move with it. */
    void pairNotes (juce::MidiMessageSequence& sequence)
    {
        // One slot for each note and channel: the index of its latest event if that was a note-on,
        // else -1. Note 38 on channel 10 uses slot 617.
        std::array<int, 16 * 128> lastNoteOn;
        lastNoteOn.fill (-1);
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            auto* event = sequence.getEventPointer (i);
            const auto& m = event->message;
            if (! m.isNoteOnOrOff())
                continue;
            const auto key = (size_t) (16 * (m.getNoteNumber() & 0x7f) + ((m.getChannel() - 1) & 0x0f));
            // Must read the slot before it is overwritten below. JUCE counts a note-on of velocity
            // 0 as a note-off, so it ends a note here too.
            if (lastNoteOn[key] >= 0 && m.isNoteOff())
                sequence.getEventPointer (lastNoteOn[key])->noteOffObject = event;
            if (m.isNoteOn())
                event->noteOffObject = nullptr;
            lastNoteOn[key] = m.isNoteOn() ? i : -1;
        }
    }
}

void Humanize::apply (juce::MidiMessageSequence& sequence, const Settings& settings, const juce::String& relativePath)
{
    if (! settings.isActive())
        return;

    const auto key = fileKey (settings.seed, relativePath);
    // Two separate streams, so switching one effect on or off leaves the other's draws unchanged.
    Pcg32 timing (key, 1), velocity (key, 2);
    const double spread = settings.timeMs / 1000.0;

    sequence.sort();
    pairNotes (sequence);

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto* event = sequence.getEventPointer (i);
        auto& message = event->message;
        if (! message.isNoteOn())
            continue;

        if (spread > 0.0)
        {
            const double before = message.getTimeStamp();
            // A draw of 0.75 with 10 ms moves the note 5 ms later. The note-off moves by the shift
            // left after the stop at 0, so the note keeps its length.
            const double after = juce::jmax (0.0, before + spread * (2.0 * (double) timing.nextFloat() - 1.0));
            message.setTimeStamp (after);
            if (event->noteOffObject != nullptr)
                event->noteOffObject->message.addToTimeStamp (after - before);
        }

        if (settings.velocity > 0)
        {
            const auto step = velocity.nextInRange (-settings.velocity, settings.velocity);
            // The floor is 1 because velocity 0 would turn the note-on into a note-off.
            const auto v = juce::jlimit ((std::int64_t) 1, (std::int64_t) 127, (std::int64_t) message.getVelocity() + step);
            const auto time = message.getTimeStamp();
            message = juce::MidiMessage::noteOn (message.getChannel(), message.getNoteNumber(), (juce::uint8) v);
            // The rebuilt message starts at time 0, so the time is put back.
            message.setTimeStamp (time);
        }
    }

    // Shifted notes may have passed their neighbours, which changes both the order and the pairs.
    sequence.sort();
    pairNotes (sequence);
}
