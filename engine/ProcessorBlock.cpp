#include "KestrelboxProcessor.h"

#include <cmath>

namespace
{
    constexpr float halfPi = 1.5707964f;

    /** A two-channel (or one-channel) view onto channels of the host buffer, without copying. */
    juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels, int numSamples)
    {
        return { buffer.getArrayOfWritePointers() + firstChannel, numChannels, numSamples };
    }
}

void KestrelboxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    audioEpoch.enterBlock();

    const int totalChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    buffer.clear();

    const int padsInUse = juce::jlimit (0, maxPads, numPads.load());
    const double tuneRatio = std::pow (2.0, (double) masterTune.load() / 12.0);

    for (int i = 0; i < padsInUse; ++i)
    {
        auto& pad = pads[(size_t) i];
        pad.masterTuneRatio = tuneRatio;
        pad.beginBlock();
    }

    auto firstPadWithNote = [this, padsInUse] (int note) -> DrumPad*
    {
        for (int i = 0; i < padsInUse; ++i)
            if (pads[(size_t) i].midiNote.load (std::memory_order_relaxed) == note)
                return &pads[(size_t) i];
        return nullptr;
    };

    // Events are read from their raw bytes: building a juce::MidiMessage for a long SysEx would
    // allocate on this thread. Timing within the block is not used.
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto status = metadata.data[0] & 0xf0;
        const int note = metadata.data[1] & 0x7f;
        const int velocity = metadata.data[2] & 0x7f;

        if (status == 0x90 && velocity > 0)
        {
            auto* pad = firstPadWithNote (note);
            if (pad == nullptr)
                continue;

            const int group = pad->chokeGroup.load (std::memory_order_relaxed);
            if (group >= 0)
                for (int i = 0; i < padsInUse; ++i)
                {
                    auto& other = pads[(size_t) i];
                    if (&other != pad && other.chokeGroup.load (std::memory_order_relaxed) == group)
                        other.noteOff();
                }

            pad->trigger ((float) velocity * (1.0f / 127.0f));   // as juce::MidiMessage::getFloatVelocity
        }
        else if (status == 0x80 || status == 0x90)
        {
            auto* pad = firstPadWithNote (note);
            if (pad != nullptr && ! pad->oneShot.load (std::memory_order_relaxed))
                pad->noteOff();
        }
    }

    if (totalChannels > 0 && n > 0)
    {
        auto mainBus = viewOf (buffer, 0, juce::jmin (2, totalChannels), n);

        for (int i = 0; i < padsInUse; ++i)
        {
            auto& pad = pads[(size_t) i];
            const int bus = pad.outputBus.load (std::memory_order_relaxed);

            if (bus > 0 && 2 * bus + 1 < totalChannels)
            {
                auto groupBus = viewOf (buffer, 2 * bus, 2, n);
                pad.render (groupBus, 0, n);
            }
            else
            {
                pad.render (mainBus, 0, n);
            }
        }

        applyMaster (mainBus, n);
    }
    else
    {
        outputLevelLeft.store (0.0f);
        outputLevelRight.store (0.0f);
    }

    audioEpoch.exitBlock();
}

void KestrelboxProcessor::applyMaster (juce::AudioBuffer<float>& mainBus, int numSamples)
{
    const float volume = masterVolume.load();
    const float panPosition = masterPan.load();
    const int channels = mainBus.getNumChannels();

    if (channels >= 2)
    {
        const float theta = (panPosition + 1.0f) * 0.5f * halfPi;
        mainBus.applyGain (0, 0, numSamples, std::cos (theta) * volume);
        mainBus.applyGain (1, 0, numSamples, std::sin (theta) * volume);
    }
    else if (channels == 1)
    {
        mainBus.applyGain (0, 0, numSamples, volume);
    }

    if (limiterEnabled.load())
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clip (mainBus.getWritePointer (c), mainBus.getReadPointer (c), -1.0f, 1.0f, numSamples);

    outputLevelLeft.store (channels > 0 ? mainBus.getMagnitude (0, 0, numSamples) : 0.0f);
    outputLevelRight.store (channels > 1 ? mainBus.getMagnitude (1, 0, numSamples) : 0.0f);
}
