#include "plugin/DeviceMidi.h"
#include "engine/MidiInOrder.h"

const juce::MidiBuffer& DeviceMidi::withBlock (const juce::MidiBuffer& midi) noexcept
{
    const auto* slot = current.load (std::memory_order_acquire);
    const auto* device = slot != nullptr ? slot->block.load (std::memory_order_relaxed) : nullptr;
    if (device == nullptr || device->isEmpty())
        return midi;
    if (midi.isEmpty())
        return *device;

    // Both into the buffer made big enough beforehand, in one pass; each event that would not
    // fit is dropped rather than growing it here. Events at the same frame keep their order.
    MidiInOrder::merge (midi, *device, merged, maxBytes);
    return merged;
}
