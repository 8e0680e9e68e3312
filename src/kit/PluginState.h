#pragma once

#include "model/BankDescription.h"

#include <juce_core/juce_core.h>

/** The plug-in state as hosts store it: the bank and the instrument-wide settings as one XML
    document ("KestrelboxState") in the framework's binary wrapping, with the kit file the bank
    came from. Each sample is written by its absolute path and by its path relative to the
    kit's folder; reading finds the kit (where it was, or at the same place in this user's
    home), looks beside it first, then at the absolute path, then in the new place of any
    folder another sample was found to have moved from, and says in one note how many samples
    were not where the session left them. */
namespace PluginState
{
    /** any: the bank as a state blob. Returns why the state would not read back whole (see
        PadBankXml::whyNotReadableBack), empty when it will; the blob is written either way,
        since a host needs a state, and what it holds is everything that fits. */
    juce::String write (const BankDescription& bank, juce::MemoryBlock& destination);

    /** any: reads a state blob; false (bank untouched, the reason in whyNot when given) when it
        is not a readable state. Damaged or hostile blobs are refused before they reach the XML
        parser: a length prefix that is negative or over the document cap, a wrong magic, a
        document the bounded parser refuses. A prefix longer than the blob reads what is there,
        as the framework does. What the bank could not hold is in bank.report.dropped. */
    bool read (const void* data, int sizeInBytes, BankDescription& bank, juce::String* whyNot = nullptr);

    /** any: a state in the framework's base64 text ("<size>.<chars>", as the standalone keeps it
        in its settings). False (bank untouched) when the size prefix is not a plain number or
        claims more bytes than the characters carry (the framework's decoder would allocate it
        unchecked), or when what it holds is not a readable state. */
    bool readBase64 (const juce::String& text, BankDescription& bank);
}
