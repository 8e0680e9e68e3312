/*
 * Turns one block of MIDI events and window notes into audio: it hands them to the pads, renders
 * the pads, adds their outputs and microphone channels onto the output buses and runs the master
 * section. renderBlock does the whole path, cutting a long block into pieces of the prepared size;
 * renderPads stops after the pads have rendered. beginPads has to run before any note is
 * dispatched, because it empties the pads' event lists. renderPiece leaves its result in
 * padOutputs, where a null entry means the pad made no sound, and sumPads and sumMics read it from
 * there.
 */
#include "engine/DrumEngine.h"

#include <cmath>

// The cursor is taken by reference, so each piece goes on where the one before it stopped. This
// relies on events being in frame order, since the loop breaks at the first one beyond the piece.
// With pieces of 512 and events at frames 100 and 700, the first piece takes 100 and breaks; the
// second starts at 512 and gives 700 the offset 188.
void DrumEngine::dispatchMidi (const EngineEvent*& next, const EngineEvent* end, int start, int numSamples,
                               bool last, int padsInUse, std::uint64_t padMask) noexcept
{
    // Each event goes to every pad it concerns at its own offset; the pads render their events
    // in order, so hits land on their sample. The first piece takes the events before the
    // block's start too, the last those after its end.
    for (; next != end; ++next)
    {
        const auto& event = *next;
        if (! last && event.frame >= start + numSamples)
            break;
        // Three bytes are read below, so shorter messages are passed over.
        if (event.size < 3)
            continue;

        // Dropping the low four bits, the MIDI channel, makes notes on every channel count alike:
        // 0x99 becomes 0x90.
        const auto status = event.bytes[0] & 0xf0;
        const int note = event.bytes[1] & 0x7f;
        const int velocity = event.bytes[2] & 0x7f;
        // The inner jmax keeps the upper limit at 0 or above when the piece is empty, so the range
        // stays valid.
        const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), event.frame - start);

        if (status == 0x90 && velocity > 0)
        {
            // The note sits in the low 7 bits and a counter above them, so the same note played
            // twice still changes the value: from 0, note 36 stores 164, and a second 36 stores
            // 292. A call for only some of the pads leaves it alone.
            if (padMask == allPads)
                lastNoteOn.store ((((lastNoteOn.load (std::memory_order_relaxed) >> 7) + 1) << 7) | (std::uint32_t) note,
                                  std::memory_order_relaxed);
            dispatchNoteOn (note, (float) velocity * (1.0f / 127.0f), offset, padsInUse, padMask);   // as juce::MidiMessage::getFloatVelocity
        }
        else if (status == 0x80 || status == 0x90)
        {
            // A note-on with velocity 0 also ends up here, as MIDI lets it stand for a note-off.
            dispatchNoteOff (note, offset, padsInUse, padMask);
        }
    }
}

// With one pad on note 42 and another on 46, both in group 1, note 42 sends a choke to the second
// pad and a note-on to the first, both at the same offset.
void DrumEngine::dispatchNoteOn (int note, float velocity, int offset, int padsInUse, std::uint64_t padMask) noexcept
{
    // Every pad on the note sounds; each chokes the other pads of its group (a pad sounding on
    // the same note is layered, not choked).
    for (int i = 0; i < padsInUse; ++i)
    {
        auto& p = pads[(size_t) i];
        if (p.setting (Settings::midiNote).getInt() != note)
            continue;

        const int group = p.setting (Settings::chokeGroup).getInt();
        // A negative group means the pad belongs to none and chokes nothing.
        if (group >= 0)
            for (int j = 0; j < padsInUse; ++j)
            {
                auto& other = pads[(size_t) j];
                if (j != i && inMask (padMask, j) && other.setting (Settings::chokeGroup).getInt() == group
                    && other.setting (Settings::midiNote).getInt() != note)
                    other.addEvent ({ DrumPad::Event::Type::choke, offset, 0.0f, note });
            }

        // The mask is tested only after the choke loop, so a pad left out of this render still
        // chokes the pads that are in it.
        if (inMask (padMask, i))
            p.addEvent ({ DrumPad::Event::Type::noteOn, offset, velocity, note });
    }
}

// Sent whether or not the pad is a one-shot; the pad decides when it applies the event, and
// releases its voices only if one-shot is off.
void DrumEngine::dispatchNoteOff (int note, int offset, int padsInUse, std::uint64_t padMask) noexcept
{
    for (int i = 0; i < padsInUse; ++i)
    {
        auto& p = pads[(size_t) i];
        if (inMask (padMask, i) && p.setting (Settings::midiNote).getInt() == note)
            p.addEvent ({ DrumPad::Event::Type::noteOff, offset, 0.0f, note });
    }
}

// Has to run after beginPads, which would otherwise wipe these events, and before the first piece,
// so they stand ahead of the block's MIDI in each pad's list.
void DrumEngine::dispatchWindowNotes (int padsInUse) noexcept
{
    // Played from the window: the same dispatch as MIDI, at the start of the block, so chokes
    // and every pad on the note behave as they do for a note from a keyboard. They are not
    // notes received, so MIDI learn does not hear them.
    windowNotes.drain ([this, padsInUse] (const PadCommandQueue::Command& c)
    {
        if (c.type == PadCommandQueue::Command::Type::trigger)
            dispatchNoteOn (c.note, c.velocity, 0, padsInUse, allPads);
        else
            dispatchNoteOff (c.note, 0, padsInUse, allPads);
    });
}

// A bus marked -1 is not in the buffer; pads set to it fall back to channel 0 when they are
// summed.
DrumEngine::BusChannels DrumEngine::mainOnly() noexcept
{
    BusChannels channels;
    channels.fill (-1);
    channels[0] = 0;
    return channels;
}

// Buses lie side by side as stereo pairs, so bus 3 starts at channel 6.
DrumEngine::BusChannels DrumEngine::everyBus() noexcept
{
    BusChannels channels;
    for (int b = 0; b < numOutputBuses; ++b)
        channels[(size_t) b] = 2 * b;
    return channels;
}

DrumEngine::Routing DrumEngine::routingFor (const BusChannels& firstChannelOfBus, int numChannels) const noexcept
{
    // With multi-out off every pad sounds on Main, whatever buses the buffer has.
    Routing routing;
    routing.firstChannel.fill (-1);
    routing.firstChannel[0] = 0;
    if (global (Settings::multiOut).isOn())
        for (int b = 1; b < numOutputBuses; ++b)
        {
            const int first = firstChannelOfBus[(size_t) b];
            // Both channels of the pair must exist: a bus starting at channel 4 needs at least 6
            // channels, otherwise it stays at -1.
            if (first >= 0 && first + 1 < numChannels)
                routing.firstChannel[(size_t) b] = first;
        }

    routing.numPads = juce::jlimit (0, maxPads, numPads.load());
    // The pad keeps its chosen bus even if that bus is absent; the fallback to Main is made where
    // the audio is added.
    for (int i = 0; i < routing.numPads; ++i)
        routing.busOfPad[(size_t) i] = juce::jlimit (0, numOutputBuses - 1, pads[(size_t) i].setting (Settings::outputBus).getInt());
    return routing;
}

// Adds to what the buffer holds, so the caller must have cleared it first.
void DrumEngine::sumPads (juce::AudioBuffer<float>& buffer, int n, const Routing& routing,
                          const std::array<const juce::AudioBuffer<float>*, maxPads>& outputs) noexcept
{
    const int totalChannels = buffer.getNumChannels();
    for (int i = 0; i < routing.numPads; ++i)
    {
        const auto* out = outputs[(size_t) i];
        if (out == nullptr)
            continue;
        const int bus = routing.busOfPad[(size_t) i];
        const int first = routing.firstChannel[(size_t) bus] >= 0 ? routing.firstChannel[(size_t) bus] : 0;
        buffer.addFrom (first, 0, *out, 0, 0, n);
        if (first + 1 < totalChannels)
            buffer.addFrom (first + 1, 0, *out, 1, 0, n);
    }
}

// Called once per block, not per piece: DrumPad::render empties the event list itself after each
// piece. This is also where a pad takes up newly loaded layers.
void DrumEngine::beginPads (int padsInUse, std::uint64_t padMask) noexcept
{
    for (int i = 0; i < padsInUse; ++i)
        if (inMask (padMask, i))
            pads[(size_t) i].beginBlock();
}

// Events go out first because a pad applies them while it renders. Pads outside the mask are
// skipped, and their padOutputs entries keep whatever they held.
void DrumEngine::renderPiece (const EngineEvent*& next, const EngineEvent* end, int start, int numSamples,
                              bool last, int padsInUse, std::uint64_t padMask, double ratio, bool anySolo) noexcept
{
    dispatchMidi (next, end, start, numSamples, last, padsInUse, padMask);
    for (int i = 0; i < padsInUse; ++i)
    {
        if (! inMask (padMask, i))
            continue;
        auto& p = pads[(size_t) i];
        // A pad silenced by another's solo still renders: its voices step on while its gain ramps
        // to zero, so it comes back in mid-sound when the solo is lifted.
        const bool sounded = p.render (numSamples, ratio, anySolo && ! p.setting (Settings::solo).isOn());
        padOutputs[(size_t) i] = sounded ? &p.getOutput() : nullptr;
    }
}

// Looks only at pads in use, so a solo left on a pad beyond the count silences nothing.
bool DrumEngine::anyPadSoloed (int padsInUse) const noexcept
{
    for (int i = 0; i < padsInUse; ++i)
        if (pads[(size_t) i].setting (Settings::solo).isOn())
            return true;
    return false;
}

// The setting is in semitones: 12 gives 2.0, -12 gives 0.5. Each pad multiplies the ratio into its
// own pitch.
double DrumEngine::tuneRatio() const noexcept
{
    return std::pow (2.0, (double) global (Settings::masterTune).get() / 12.0);
}

// Renders a single piece, so a length above the prepared size is cut to it, and events past the
// end land on the last sample rendered. Nothing is mixed here, and window notes are left in their
// queue.
void DrumEngine::renderPads (EngineEvents events, int numSamples, std::uint64_t padMask) noexcept
{
    if (! prepared)
        return;
    const juce::ScopedNoDenormals noDenormals;
    const int padsInUse = juce::jlimit (0, maxPads, numPads.load());
    beginPads (padsInUse, padMask);
    giveBleed (padsInUse, padMask);
    auto next = events.begin();
    renderPiece (next, events.end(), 0, juce::jlimit (0, preparedBlockSize, numSamples), true, padsInUse, padMask,
                 tuneRatio(), anyPadSoloed (padsInUse));
}

// Takes the section as a parameter and leaves the level meters alone, so it can run on a section
// other than the engine's own.
void DrumEngine::runMaster (MasterSection& section, juce::AudioBuffer<float>& buses, int n) const noexcept
{
    const int totalChannels = buses.getNumChannels();
    if (totalChannels <= 0 || n <= 0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    float* left = buses.getWritePointer (0);
    float* right = totalChannels > 1 ? buses.getWritePointer (1) : nullptr;
    section.process (left, right, n, global (Settings::masterVolume).get(), global (Settings::masterPan).get(),
                     global (Settings::limiterEnabled).isOn());
}

void DrumEngine::runMaster (juce::AudioBuffer<float>& buses, int n) noexcept
{
    const int totalChannels = buses.getNumChannels();
    if (totalChannels > 0 && n > 0)
    {
        runMaster (master, buses, n);
        // Measured after the master section, so the meters show the peak of what leaves the
        // engine, with volume, pan and limiter applied.
        levels.left.store (buses.getMagnitude (0, 0, n));
        levels.right.store (totalChannels > 1 ? buses.getMagnitude (1, 0, n) : 0.0f);
    }
    else
    {
        levels.left.store (0.0f);
        levels.right.store (0.0f);
    }
}

void DrumEngine::renderBlock (EngineEvents events, juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Every way out of this method has to reach exitBlock, the early return included.
    audioEpoch.enterBlock();

    const int totalChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    // Pads and microphones are added on top of the buffer, so it must start from silence.
    buffer.clear();

    // Some hosts send a block before preparing the plug-in; the pads have no buffers yet, so
    // the only safe answer is silence (and the notes of that block are dropped).
    if (! prepared)
    {
        levels.left.store (0.0f);
        levels.right.store (0.0f);
        audioEpoch.exitBlock();
        return;
    }

    // Blocks longer than the prepared size are rendered in pieces of it.
    const int piece = juce::jmax (1, preparedBlockSize);
    // Read once, so that every piece of the block works on the same pads even if the count changes
    // meanwhile.
    const int padsInUse = juce::jlimit (0, maxPads, numPads.load());
    const double ratio = tuneRatio();
    const bool anySolo = anyPadSoloed (padsInUse);
    beginPads (padsInUse, allPads);
    giveBleed (padsInUse, allPads);
    dispatchWindowNotes (padsInUse);
    // Collected over all pieces and published after the loop, so a meter shows the peak of the
    // whole block and not of its last piece.
    micPeaks.fill (0.0f);
    const bool anyMicSolo = anyMicSoloed();

    auto next = events.begin();
    // A block of 1000 with pieces of 512 gives counts of 512 and 488; only the second is the last
    // and takes the remaining events.
    for (int start = 0; start < n; start += piece)
    {
        const int count = juce::jmin (piece, n - start);
        renderPiece (next, events.end(), start, count, start + count >= n, padsInUse, allPads, ratio, anySolo);

        if (totalChannels > 0 && count > 0)
        {
            // Refers to the buffer's own memory from this piece's start, so the mixing below can
            // write from index 0 without copying.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), totalChannels, start, count);
            auto routing = currentRouting (totalChannels);
            // The routing reads the pad count anew. Pads beyond padsInUse were not rendered in
            // this block, so their padOutputs entries must not be used.
            routing.numPads = juce::jmin (routing.numPads, padsInUse);
            sumPads (view, count, routing, padOutputs);

            // The microphone channels, summed over the pads, through their strips onto the
            // buses; a kit without channels skips all of it.
            sumMics (count, padsInUse);
            if (micSumChannels > 0)
            {
                mixMics (micSum, count, view, routing);
                for (int c = 0; c < micSumChannels; ++c)
                {
                    const auto strip = stripOf (c, anyMicSolo);
                    const float l = micSum.getMagnitude (2 * c, 0, count);
                    const float r = strip.stereo ? micSum.getMagnitude (2 * c + 1, 0, count) : l;
                    // Reversed polarity makes the gains negative, so the meter takes their
                    // absolute values.
                    micPeaks[(size_t) c] = juce::jmax (micPeaks[(size_t) c], l * std::abs (strip.left), r * std::abs (strip.right));
                }
            }
        }
    }

    // Channels that got no sound are stored too, which brings their meters back to zero.
    for (int c = 0; c < Settings::numMicChannels; ++c)
        micMeters[(size_t) c].store (micPeaks[(size_t) c], std::memory_order_relaxed);
    runMaster (buffer, n);
    audioEpoch.exitBlock();
}

bool DrumEngine::anyMicSoloed() const noexcept
{
    for (int c = 0; c < Settings::numMicChannels; ++c)
        if (global (Settings::micSetting (c, Settings::micSolo)).isOn())
            return true;
    return false;
}

DrumEngine::Strip DrumEngine::stripOf (int c, bool anySolo) const noexcept
{
    // The fader's bottom is silence; mute, and solo elsewhere, silence too. A mono microphone
    // pans by the pad's equal-power law, a stereo pair by balance; polarity flips both.
    Strip strip;
    strip.stereo = micStereo[(size_t) c].load (std::memory_order_relaxed);
    strip.bus = juce::jlimit (0, numOutputBuses - 1, global (Settings::micBus (c)).getInt());
    const float level = global (Settings::micSetting (c, Settings::micLevel)).get();
    const bool silenced = global (Settings::micSetting (c, Settings::micMute)).isOn()
                       || (anySolo && ! global (Settings::micSetting (c, Settings::micSolo)).isOn());
    // The conversion below treats -60 dB as silence as well, so the fader has no jump at its
    // bottom.
    if (silenced || level <= -60.0f)
        return strip;
    const float gain = juce::Decibels::decibelsToGain (level, -60.0f)
                     * (global (Settings::micSetting (c, Settings::micPolarity)).isOn() ? -1.0f : 1.0f);
    const float pan = juce::jlimit (-1.0f, 1.0f, global (Settings::micSetting (c, Settings::micPan)).get());
    if (strip.stereo)
    {
        // At pan 0.5 the left gain is halved and the right stays at full: a balance turns one side
        // down and never boosts the other.
        strip.left = gain * juce::jmin (1.0f, 1.0f - pan);
        strip.right = gain * juce::jmin (1.0f, 1.0f + pan);
    }
    else
    {
        // Pan -1 to 1 becomes an angle from 0 to a quarter turn. At the centre both sides get
        // about 0.707, so the summed power stays the same across the range.
        const float theta = (pan + 1.0f) * 0.5f * 1.5707964f;
        strip.left = gain * std::cos (theta);
        strip.right = gain * std::sin (theta);
    }
    return strip;
}

void DrumEngine::mixMics (const juce::AudioBuffer<float>& mics, int numSamples, juce::AudioBuffer<float>& buses,
                          const Routing& routing) const noexcept
{
    const int totalChannels = buses.getNumChannels();
    // Each microphone takes two channels in the buffer, 2c and 2c + 1, whether it is stereo or
    // mono.
    const int channels = juce::jmin (Settings::numMicChannels, mics.getNumChannels() / 2);
    numSamples = juce::jmin (numSamples, mics.getNumSamples(), buses.getNumSamples());
    if (totalChannels <= 0 || numSamples <= 0)
        return;
    const bool anySolo = anyMicSoloed();
    for (int c = 0; c < channels; ++c)
    {
        const auto strip = stripOf (c, anySolo);
        if (strip.left == 0.0f && strip.right == 0.0f)
            continue;
        const int first = routing.firstChannel[(size_t) strip.bus] >= 0 ? routing.firstChannel[(size_t) strip.bus] : 0;
        const float* l = mics.getReadPointer (2 * c);
        // A mono microphone feeds both sides from its first channel; the strip's gains alone place
        // it.
        const float* r = strip.stereo ? mics.getReadPointer (2 * c + 1) : l;
        juce::FloatVectorOperations::addWithMultiply (buses.getWritePointer (first), l, strip.left, numSamples);
        if (first + 1 < totalChannels)
            juce::FloatVectorOperations::addWithMultiply (buses.getWritePointer (first + 1), r, strip.right, numSamples);
    }
}

void DrumEngine::giveBleed (int padsInUse, std::uint64_t padMask) noexcept
{
    // Read once per block: every bleed stream of the block scales by the same amounts.
    std::array<float, Settings::numMicChannels> bleed {};
    for (int c = 0; c < Settings::numMicChannels; ++c)
        bleed[(size_t) c] = global (Settings::micSetting (c, Settings::micBleed)).get();
    const float kit = global (Settings::kitBleed).get();
    for (int i = 0; i < padsInUse; ++i)
        if (inMask (padMask, i))
            pads[(size_t) i].setBleed (bleed.data(), kit);
}

// Must follow renderPiece, since padOutputs tells which pads rendered and so whose microphone
// buffers hold this piece.
void DrumEngine::sumMics (int n, int padsInUse) noexcept
{
    // Only the channels some pad wrote are summed; the rest of micSum stays silence.
    int channels = 0;
    for (int i = 0; i < padsInUse; ++i)
        if (padOutputs[(size_t) i] != nullptr)
            channels = juce::jmax (channels, pads[(size_t) i].getNumMicChannelsRendered());
    // Clears up to the larger of the old and new counts. Going from 4 microphones to 2 clears 8
    // channels, so the two no longer in use do not keep their old sound.
    const int toClear = juce::jmax (channels, micSumChannels);
    for (int c = 0; c < 2 * toClear; ++c)
        micSum.clear (c, 0, n);
    micSumChannels = channels;
    for (int i = 0; i < padsInUse; ++i)
    {
        if (padOutputs[(size_t) i] == nullptr)
            continue;
        // Pads may carry different numbers of microphones, so each adds only the channels it
        // rendered itself.
        const int own = pads[(size_t) i].getNumMicChannelsRendered();
        const auto& out = pads[(size_t) i].getMicOutput();
        for (int c = 0; c < 2 * own; ++c)
            micSum.addFrom (c, 0, out, c, 0, n);
    }
}
