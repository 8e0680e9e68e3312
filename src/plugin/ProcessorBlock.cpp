#include "plugin/KestrelboxProcessor.h"
#include "engine/MidiInOrder.h"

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

DrumEngine::BusChannels KestrelboxProcessor::hostBusChannels() const noexcept
{
    // Where each bus starts in the host's buffer: disabled buses have no channels there.
    auto channels = DrumEngine::mainOnly();
    for (int b = 1; b < numOutputBuses; ++b)
        if (auto* bus = getBus (false, b); bus != nullptr && bus->isEnabled())
            channels[(size_t) b] = bus->getChannelIndexInProcessBlockBuffer (0);
    return channels;
}

void KestrelboxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& hostMidi)
{
    // Events are read from their raw bytes: building a juce::MidiMessage for a long SysEx would
    // allocate on this thread.
    const auto& midi = withDeviceMidi (hostMidi);
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());
    blockEvents->fill (midi);
    engine.setRouting (hostBusChannels());
    engine.renderBlock (blockEvents->view(), buffer);
}
