#pragma once

#include "engine/BankDescription.h"

#include <juce_core/juce_core.h>

/** The plug-in state as hosts store it: the bank and the instrument-wide settings as one XML
    document ("KestrelboxState") in the framework's binary wrapping. */
namespace PluginState
{
    /** any: the bank as a state blob. */
    void write (const BankDescription& bank, juce::MemoryBlock& destination);

    /** any: reads a state blob; false (bank untouched) when it is not a readable state. Damaged
        or hostile blobs are refused before they reach the XML parser. */
    bool read (const void* data, int sizeInBytes, BankDescription& bank);
}
