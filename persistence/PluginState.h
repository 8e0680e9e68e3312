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

    /** any: a state in the framework's base64 text ("<size>.<chars>", as the standalone keeps it
        in its settings). False (bank untouched) when the size prefix is not a plain number or
        claims more bytes than the characters carry (the framework's decoder would allocate it
        unchecked), or when what it holds is not a readable state. */
    bool readBase64 (const juce::String& text, BankDescription& bank);
}
