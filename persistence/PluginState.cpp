#include "../engine/BankLoader.h"
#include "../engine/KestrelboxProcessor.h"
#include "PadBankXml.h"

namespace
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;   // the framework's copyXmlToBinary header

    /** The framework's getXmlFromBinary, with the nesting bound applied before parsing. */
    std::unique_ptr<juce::XmlElement> unwrapStateXml (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
            return nullptr;

        const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (stringLength <= 0)
            return nullptr;

        juce::String text;
        if (! PadBankXml::textFromBytes (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, stringLength), text))
            return nullptr;
        return PadBankXml::parseBounded (text);
    }
}

void KestrelboxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("KestrelboxState");
    PadBankXml::writeBank (describeBank(), root, true, {});

    destData.reset();
    copyXmlToBinary (root, destData);
}

void KestrelboxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = unwrapStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("KestrelboxState"))
        return;

    // A host restoring a session waits for its samples: the state is complete when this returns.
    loader->cancel();
    loadBank (PadBankXml::readBank (*xml, {}, true));
    history.clear();
}
