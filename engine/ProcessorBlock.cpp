#include "KestrelboxProcessor.h"

#include <cmath>
#include <limits>

void KestrelboxProcessor::dispatchMidi (const juce::MidiBuffer& midi, int start, int numSamples, bool last, int padsInUse) noexcept
{
    // Events are read from their raw bytes: building a juce::MidiMessage for a long SysEx would
    // allocate on this thread. Each event goes to every pad it concerns at its own offset; the
    // pads render their events in order, so hits land on their sample.
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3 || metadata.samplePosition < (start == 0 ? std::numeric_limits<int>::min() : start)
            || (! last && metadata.samplePosition >= start + numSamples))
            continue;

        const auto status = metadata.data[0] & 0xf0;
        const int note = metadata.data[1] & 0x7f;
        const int velocity = metadata.data[2] & 0x7f;
        const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition - start);

        if (status == 0x90 && velocity > 0)
        {
            const float v = (float) velocity * (1.0f / 127.0f);   // as juce::MidiMessage::getFloatVelocity
            lastNoteOn.store ((((lastNoteOn.load (std::memory_order_relaxed) >> 7) + 1) << 7) | (std::uint32_t) note,
                              std::memory_order_relaxed);

            // Every pad on the note sounds; each chokes the other pads of its group (a pad
            // sounding on the same note is layered, not choked).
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
                        if (j != i && other.setting (Settings::chokeGroup).getInt() == group
                            && other.setting (Settings::midiNote).getInt() != note)
                            other.addEvent ({ DrumPad::Event::Type::choke, offset, 0.0f, note });
                    }

                pad.addEvent ({ DrumPad::Event::Type::noteOn, offset, v, note });
            }
        }
        else if (status == 0x80 || status == 0x90)
        {
            for (int i = 0; i < padsInUse; ++i)
            {
                auto& pad = pads[(size_t) i];
                if (pad.setting (Settings::midiNote).getInt() == note)
                    pad.addEvent ({ DrumPad::Event::Type::noteOff, offset, 0.0f, note });
            }
        }
    }
}

void KestrelboxProcessor::routePads (juce::AudioBuffer<float>& buffer, int n, int padsInUse) noexcept
{
    const int totalChannels = buffer.getNumChannels();
    const bool multiOut = global (Settings::multiOut).isOn();

    // Where each bus starts in the host's buffer: disabled buses have no channels there. With
    // multi-out off every pad sounds on Main, whatever buses the host enabled.
    std::array<int, numOutputBuses> firstChannel;
    firstChannel.fill (-1);
    firstChannel[0] = 0;
    if (multiOut)
        for (int b = 1; b < numOutputBuses; ++b)
            if (auto* bus = getBus (false, b); bus != nullptr && bus->isEnabled())
            {
                const int first = bus->getChannelIndexInProcessBlockBuffer (0);
                if (first >= 0 && first + 1 < totalChannels)
                    firstChannel[(size_t) b] = first;
            }

    for (int i = 0; i < padsInUse; ++i)
    {
        auto& pad = pads[(size_t) i];
        if (! padRendered[(size_t) i])
            continue;

        const int bus = juce::jlimit (0, numOutputBuses - 1, pad.setting (Settings::outputBus).getInt());
        const int first = firstChannel[(size_t) bus] >= 0 ? firstChannel[(size_t) bus] : 0;
        const auto& out = *padOutputs[(size_t) i];
        buffer.addFrom (first, 0, out, 0, 0, n);
        if (first + 1 < totalChannels)
            buffer.addFrom (first + 1, 0, out, 1, 0, n);
    }
}

void KestrelboxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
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

    const int padsInUse = juce::jlimit (0, maxPads, numPads.load());
    const double tuneRatio = std::pow (2.0, (double) global (Settings::masterTune).get() / 12.0);

    for (int i = 0; i < padsInUse; ++i)
        pads[(size_t) i].beginBlock();

    bool anySolo = false;
    for (int i = 0; i < padsInUse; ++i)
        anySolo = anySolo || pads[(size_t) i].setting (Settings::solo).isOn();

    // Blocks longer than the prepared size are rendered in pieces of it.
    const int piece = juce::jmax (1, lastPreparedBlockSize);
    for (int start = 0; start < n; start += piece)
    {
        const int count = juce::jmin (piece, n - start);
        dispatchMidi (midi, start, count, start + count >= n, padsInUse);

        // Two pointers: small enough for std::function's own storage, so handing it to a
        // padScheduler allocates nothing.
        const struct { int count; double tuneRatio; bool anySolo; } args { count, tuneRatio, anySolo };
        const auto renderPad = [this, &args] (int i)
        {
            auto& pad = pads[(size_t) i];
            padRendered[(size_t) i] = pad.render (args.count, args.tuneRatio, args.anySolo && ! pad.setting (Settings::solo).isOn());
            padOutputs[(size_t) i] = &pad.getOutput();
        };
        if (padOutputSource != nullptr)
            for (int i = 0; i < padsInUse; ++i)
            {
                padOutputs[(size_t) i] = padOutputSource (i, count);
                padRendered[(size_t) i] = padOutputs[(size_t) i] != nullptr;
            }
        else if (padScheduler != nullptr)
            padScheduler (padsInUse, renderPad);
        else
            for (int i = 0; i < padsInUse; ++i)
                renderPad (i);

        if (afterPadsRendered != nullptr)
            afterPadsRendered (*this, count);

        if (totalChannels > 0 && count > 0)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), totalChannels, start, count);
            routePads (view, count, padsInUse);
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
