#include "PluginState.h"
#include "PadBankXml.h"
#include "engine/BankLimits.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;   // the framework's copyXmlToBinary header
    constexpr int headerBytes = 8;                      // magic, then the text's length

    /** The framework's getXmlFromBinary, with the document's bounds applied before parsing. */
    std::unique_ptr<juce::XmlElement> unwrapStateXml (const void* data, int sizeInBytes, juce::String& whyNot)
    {
        if (data == nullptr || sizeInBytes <= headerBytes)
        {
            whyNot = "the state is empty";
            return nullptr;
        }
        if (juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
        {
            whyNot = "the state is not one this program wrote";
            return nullptr;
        }

        // Signed, as the framework reads it; the text ends with a zero byte it counts or not.
        const auto stringLength = (juce::int64) (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (stringLength <= 0 || stringLength > BankLimits::maxDocumentBytes + 1)
        {
            whyNot = "the state's length field is " + juce::String (stringLength) + " bytes, outside 1 to 16 MiB";
            return nullptr;
        }

        juce::String text;
        const auto available = juce::jmin ((juce::int64) sizeInBytes - headerBytes, stringLength);
        if (! PadBankXml::textFromBytes (static_cast<const char*> (data) + headerBytes, (size_t) available, text))
        {
            whyNot = "the state is not UTF-8 text";
            return nullptr;
        }
        return PadBankXml::parseBounded (text, &whyNot);
    }
}

juce::String PluginState::write (const BankDescription& bank, juce::MemoryBlock& destination)
{
    juce::XmlElement root ("KestrelboxState");
    PadBankXml::writeBank (bank, root, true, {});
    destination.reset();
    juce::AudioProcessor::copyXmlToBinary (root, destination);
    // The blob is the header, the text and its terminating zero.
    return PadBankXml::whyNotReadableBack (bank, true, (juce::int64) destination.getSize() - headerBytes - 1);
}

bool PluginState::read (const void* data, int sizeInBytes, BankDescription& bank, juce::String* whyNot)
{
    juce::String why;
    const auto xml = unwrapStateXml (data, sizeInBytes, why);
    if (xml != nullptr && ! xml->hasTagName ("KestrelboxState"))
        why = "the document is not a Kestrelbox state";
    if (xml == nullptr || ! xml->hasTagName ("KestrelboxState"))
    {
        if (whyNot != nullptr)
            *whyNot = why.isNotEmpty() ? why : juce::String ("the state cannot be read");
        return false;
    }
    bank = PadBankXml::readBank (*xml, {}, true);
    return true;
}
