#include "KestrelboxProcessor.h"
#include "MidiInOrder.h"

#include <cmath>
#include <limits>

void KestrelboxProcessor::dispatchMidi (juce::MidiBufferIterator& next, juce::MidiBufferIterator end, int start, int numSamples,
                                        bool last, int padsInUse, std::uint64_t padMask) noexcept
{
    // Events are read from their raw bytes: building a juce::MidiMessage for a long SysEx would
    // allocate on this thread. Each event goes to every pad it concerns at its own offset; the
    // pads render their events in order, so hits land on their sample. The first piece takes
    // the events before the block's start too, the last those after its end.
    for (; next != end; ++next)
    {
        const auto metadata = *next;
        if (! last && metadata.samplePosition >= start + numSamples)
            break;
        if (metadata.numBytes < 3)
            continue;

        const auto status = metadata.data[0] & 0xf0;
        const int note = metadata.data[1] & 0x7f;
        const int velocity = metadata.data[2] & 0x7f;
        const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition - start);

        if (status == 0x90 && velocity > 0)
        {
            if (padMask == allPads)
                lastNoteOn.store ((((lastNoteOn.load (std::memory_order_relaxed) >> 7) + 1) << 7) | (std::uint32_t) note,
                                  std::memory_order_relaxed);
            dispatchNoteOn (note, (float) velocity * (1.0f / 127.0f), offset, padsInUse, padMask);   // as juce::MidiMessage::getFloatVelocity
        }
        else if (status == 0x80 || status == 0x90)
        {
            dispatchNoteOff (note, offset, padsInUse, padMask);
        }
    }
}

void KestrelboxProcessor::dispatchNoteOn (int note, float velocity, int offset, int padsInUse, std::uint64_t padMask) noexcept
{
    // Every pad on the note sounds; each chokes the other pads of its group (a pad sounding on
    // the same note is layered, not choked).
    for (int i = 0; i < padsInUse; ++i)
    {
        auto& pad = pads[(size_t) i];
        if (pad.setting (Settings::midiNote).getInt() != note)
            continue;

        const int group = pad.setting (Settings::chokeGroup).getInt();
        if (group >= 0)
            for (int j = 0; j < padsInUse; ++j)
            {
                auto& other = pads[(size_t) j];
                if (j != i && inMask (padMask, j) && other.setting (Settings::chokeGroup).getInt() == group
                    && other.setting (Settings::midiNote).getInt() != note)
                    other.addEvent ({ DrumPad::Event::Type::choke, offset, 0.0f, note });
            }

        if (inMask (padMask, i))
            pad.addEvent ({ DrumPad::Event::Type::noteOn, offset, velocity, note });
    }
}

void KestrelboxProcessor::dispatchNoteOff (int note, int offset, int padsInUse, std::uint64_t padMask) noexcept
{
    for (int i = 0; i < padsInUse; ++i)
    {
        auto& pad = pads[(size_t) i];
        if (inMask (padMask, i) && pad.setting (Settings::midiNote).getInt() == note)
            pad.addEvent ({ DrumPad::Event::Type::noteOff, offset, 0.0f, note });
    }
}

void KestrelboxProcessor::dispatchWindowNotes (int padsInUse) noexcept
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

KestrelboxProcessor::Routing KestrelboxProcessor::currentRouting (int numChannels) const noexcept
{
    // Where each bus starts in the host's buffer: disabled buses have no channels there. With
    // multi-out off every pad sounds on Main, whatever buses the host enabled.
    Routing routing;
    routing.firstChannel.fill (-1);
    routing.firstChannel[0] = 0;
    if (global (Settings::multiOut).isOn())
        for (int b = 1; b < numOutputBuses; ++b)
            if (auto* bus = getBus (false, b); bus != nullptr && bus->isEnabled())
            {
                const int first = bus->getChannelIndexInProcessBlockBuffer (0);
                if (first >= 0 && first + 1 < numChannels)
                    routing.firstChannel[(size_t) b] = first;
            }

    routing.numPads = juce::jlimit (0, maxPads, numPads.load());
    for (int i = 0; i < routing.numPads; ++i)
        routing.busOfPad[(size_t) i] = juce::jlimit (0, numOutputBuses - 1, pads[(size_t) i].setting (Settings::outputBus).getInt());
    return routing;
}

void KestrelboxProcessor::sumPads (juce::AudioBuffer<float>& buffer, int n, const Routing& routing,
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

void KestrelboxProcessor::routePads (juce::AudioBuffer<float>& buffer, int n, int padsInUse) noexcept
{
    auto routing = currentRouting (buffer.getNumChannels());
    routing.numPads = juce::jmin (routing.numPads, padsInUse);
    sumPads (buffer, n, routing, padOutputs);
}

void KestrelboxProcessor::beginPads (int padsInUse, std::uint64_t padMask) noexcept
{
    for (int i = 0; i < padsInUse; ++i)
        if (inMask (padMask, i))
            pads[(size_t) i].beginBlock();
}

void KestrelboxProcessor::renderPiece (juce::MidiBufferIterator& next, juce::MidiBufferIterator end, int start, int numSamples,
                                       bool last, int padsInUse, std::uint64_t padMask, double ratio, bool anySolo) noexcept
{
    dispatchMidi (next, end, start, numSamples, last, padsInUse, padMask);
    for (int i = 0; i < padsInUse; ++i)
    {
        if (! inMask (padMask, i))
            continue;
        auto& pad = pads[(size_t) i];
        const bool sounded = pad.render (numSamples, ratio, anySolo && ! pad.setting (Settings::solo).isOn());
        padOutputs[(size_t) i] = sounded ? &pad.getOutput() : nullptr;
    }
}

bool KestrelboxProcessor::anyPadSoloed (int padsInUse) const noexcept
{
    for (int i = 0; i < padsInUse; ++i)
        if (pads[(size_t) i].setting (Settings::solo).isOn())
            return true;
    return false;
}

double KestrelboxProcessor::tuneRatio() const noexcept
{
    return std::pow (2.0, (double) global (Settings::masterTune).get() / 12.0);
}

void KestrelboxProcessor::renderPads (const juce::MidiBuffer& midi, int numSamples, std::uint64_t padMask) noexcept
{
    if (! hasBeenPrepared)
        return;
    const juce::ScopedNoDenormals noDenormals;
    const int padsInUse = juce::jlimit (0, maxPads, numPads.load());
    beginPads (padsInUse, padMask);
    auto next = midi.cbegin();
    renderPiece (next, midi.cend(), 0, juce::jlimit (0, lastPreparedBlockSize, numSamples), true, padsInUse, padMask,
                 tuneRatio(), anyPadSoloed (padsInUse));
}

const juce::MidiBuffer& KestrelboxProcessor::withDeviceMidi (const juce::MidiBuffer& midi) noexcept
{
    const auto* slot = deviceMidi.load (std::memory_order_acquire);
    const auto* device = slot != nullptr ? slot->block.load (std::memory_order_relaxed) : nullptr;
    if (device == nullptr || device->isEmpty())
        return midi;
    if (midi.isEmpty())
        return *device;

    // Both into the buffer made big enough beforehand, in one pass; each event that would not
    // fit is dropped rather than growing it here. Events at the same frame keep their order.
    MidiInOrder::merge (midi, *device, mergedMidi, deviceMidiBytes);
    return mergedMidi;
}

void KestrelboxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& hostMidi)
{
    const auto& midi = withDeviceMidi (hostMidi);
    juce::ScopedNoDenormals noDenormals;
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());
    audioEpoch.enterBlock();

    const int totalChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    buffer.clear();

    // Some hosts send a block before preparing the plug-in; the pads have no buffers yet, so
    // the only safe answer is silence (and the notes of that block are dropped).
    if (! hasBeenPrepared)
    {
        outputLevelLeft.store (0.0f);
        outputLevelRight.store (0.0f);
        audioEpoch.exitBlock();
        return;
    }

    // Blocks longer than the prepared size are rendered in pieces of it.
    const int piece = juce::jmax (1, lastPreparedBlockSize);
    if (busSource != nullptr)
    {
        // No pad is rendered here, so the buses come in one go, whatever the block's length.
        if (totalChannels > 0 && n > 0)
            busSource (buffer);
    }
    else
    {
        const int padsInUse = juce::jlimit (0, maxPads, numPads.load());
        const double ratio = tuneRatio();
        const bool anySolo = anyPadSoloed (padsInUse);
        beginPads (padsInUse, allPads);
        dispatchWindowNotes (padsInUse);

        auto next = midi.cbegin();
        for (int start = 0; start < n; start += piece)
        {
            const int count = juce::jmin (piece, n - start);
            renderPiece (next, midi.cend(), start, count, start + count >= n, padsInUse, allPads, ratio, anySolo);

            if (afterPadsRendered != nullptr)
                afterPadsRendered (*this, count);

            if (totalChannels > 0 && count > 0)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), totalChannels, start, count);
                routePads (view, count, padsInUse);
            }
        }
    }

    if (totalChannels > 0 && n > 0)
    {
        float* left = buffer.getWritePointer (0);
        float* right = totalChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        master.process (left, right, n, global (Settings::masterVolume).get(), global (Settings::masterPan).get(),
                        global (Settings::limiterEnabled).isOn());
        outputLevelLeft.store (buffer.getMagnitude (0, 0, n));
        outputLevelRight.store (totalChannels > 1 ? buffer.getMagnitude (1, 0, n) : 0.0f);
    }
    else
    {
        outputLevelLeft.store (0.0f);
        outputLevelRight.store (0.0f);
    }

    audioEpoch.exitBlock();
}
