/*
 * Moves note-ons in time and varies their velocity with draws keyed by seed and path, so the same
 * input and settings give the same result. Notes are paired before the loop and sorted again after
 * it, since the indices must hold meanwhile.
 */
#include "Humanize.h"

#include "Pcg32.h"

std::uint64_t Humanize::fileKey (std::uint64_t seed, const juce::String& relativePath)
{
    unsigned char seedBytes[8];
    for (int i = 0; i < 8; ++i)
        seedBytes[i] = (unsigned char) (seed >> (8 * i));
    const auto utf8 = relativePath.toUTF8();
    return fnv1a64 (utf8.getAddress(), utf8.sizeInBytes() - 1, fnv1a64 (seedBytes, sizeof (seedBytes)));
}

void Humanize::apply (juce::MidiMessageSequence& sequence, const Settings& settings, const juce::String& relativePath)
{
    if (! settings.isActive())
        return;

    const auto key = fileKey (settings.seed, relativePath);
    // Each quantity draws from its own stream, so turning one off leaves the other's draws
    // unchanged.
    Pcg32 timing (key, 1), velocity (key, 2);
    const double spread = settings.timeMs / 1000.0;

    sequence.sort();
    sequence.updateMatchedPairs();

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto* event = sequence.getEventPointer (i);
        auto& message = event->message;
        if (! message.isNoteOn())
            continue;

        if (spread > 0.0)
        {
            const double before = message.getTimeStamp();
            const double after = juce::jmax (0.0, before + spread * (2.0 * (double) timing.nextFloat() - 1.0));
            message.setTimeStamp (after);
            // The note-off moves by the shift left after the clamp at 0: an onset at 0.002 s drawn
            // 0.005 s early moves both by 0.002 s.
            if (event->noteOffObject != nullptr)
                event->noteOffObject->message.addToTimeStamp (after - before);
        }

        if (settings.velocity > 0)
        {
            const auto step = velocity.nextInRange (-settings.velocity, settings.velocity);
            // The floor is 1 because a note-on with velocity 0 means note-off.
            const auto v = juce::jlimit ((std::int64_t) 1, (std::int64_t) 127, (std::int64_t) message.getVelocity() + step);
            const auto time = message.getTimeStamp();
            message = juce::MidiMessage::noteOn (message.getChannel(), message.getNoteNumber(), (juce::uint8) v);
            message.setTimeStamp (time);
        }
    }

    sequence.sort();
    sequence.updateMatchedPairs();
}
