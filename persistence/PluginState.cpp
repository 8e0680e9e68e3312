/*
 * Packs a bank into the binary state blob and unpacks it again. Base64 text is checked, decoded
 * and passed to the same reader as a raw blob, so both go through the header, UTF-8 and parser
 * limits before a bank is built.
 */
#include "PluginState.h"
#include "PadBankXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;   // the framework's copyXmlToBinary header

    /** The framework's getXmlFromBinary, with the nesting bound applied before parsing. */
    std::unique_ptr<juce::XmlElement> unwrapStateXml (const void* data, int sizeInBytes)
    {
        // The size test comes first because the magic and the length take the first eight bytes.
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
            return nullptr;

        // A stored length above the int range turns negative here and is refused below.
        const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (stringLength <= 0)
            return nullptr;

        juce::String text;
        // The smaller length wins, so a header claiming too much cannot take the read past the
        // blob.
        if (! PadBankXml::textFromBytes (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, stringLength), text))
            return nullptr;
        return PadBankXml::parseBounded (text);
    }
}

void PluginState::write (const BankDescription& bank, juce::MemoryBlock& destination)
{
    juce::XmlElement root ("KestrelboxState");
    PadBankXml::writeBank (bank, root, true, {});
    destination.reset();
    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

bool PluginState::read (const void* data, int sizeInBytes, BankDescription& bank)
{
    const auto xml = unwrapStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("KestrelboxState"))
        return false;
    bank = PadBankXml::readBank (*xml, {}, true);
    return true;
}

bool PluginState::readBase64 (const juce::String& text, BankDescription& bank)
{
    const auto dot = text.indexOfChar ('.');
    // Refuses a missing dot or an empty prefix; at most ten digits also keeps the multiplication
    // by 8 below within 64 bits.
    if (dot <= 0 || dot > 10)
        return false;
    const auto sizeText = text.substring (0, dot);
    if (! sizeText.containsOnly ("0123456789"))
        return false;
    const auto declaredBytes = sizeText.getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    // For example, "3.abc" claims 24 bits but carries 18 and is refused, while four characters
    // would pass.
    if (declaredBytes * 8 > characters * 6)   // each character carries six bits
        return false;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return false;
    return read (block.getData(), (int) block.getSize(), bank);
}
