#include "../engine/KestrelboxProcessor.h"
#include "PadBankXml.h"

namespace
{
    // A kit of 64 pads is a few kilobytes; anything this large is not a kit.
    constexpr juce::int64 maxKitFileBytes = 16 * 1024 * 1024;
}

bool KestrelboxProcessor::saveKit (const juce::File& file)
{
    juce::XmlElement root ("KestrelboxKit");
    root.setAttribute ("version", "1.0");
    root.setAttribute ("numPads", numPads.load());
    PadBankXml::writePads (*this, root);

    // writeTo goes through a temporary file beside the target, so a failed write leaves the
    // previous kit intact; its result is what the caller reports to the user.
    return root.writeTo (file, {});
}

void KestrelboxProcessor::loadKit (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxKitFileBytes)
        return;

    juce::MemoryBlock bytes;
    juce::String text;
    if (! file.loadFileAsData (bytes) || ! PadBankXml::textFromBytes (bytes.getData(), bytes.getSize(), text))
        return;

    const auto xml = PadBankXml::parseBounded (text);
    if (xml == nullptr || ! xml->hasTagName ("KestrelboxKit"))
        return;

    PadBankXml::readPads (*this, *xml, PadBankXml::MissingIdentity::keepCurrent, file.getParentDirectory());
    collectGarbage();
    markBankChanged();
}
