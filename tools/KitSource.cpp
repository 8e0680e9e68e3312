#include "KitSource.h"

#include "OfflineRender.h"
#include "persistence/PadBankXml.h"

namespace
{
    bool kitIsReadable (const juce::File& kit)
    {
        if (! kit.existsAsFile())
            return false;
        juce::MemoryBlock bytes;
        juce::String text;
        if (! kit.loadFileAsData (bytes) || ! PadBankXml::textFromBytes (bytes.getData(), bytes.getSize(), text))
            return false;
        auto xml = PadBankXml::parseBounded (text);
        return xml != nullptr && xml->hasTagName ("KestrelboxKit");
    }
}

std::unique_ptr<LoadingKitSource> LoadingKitSource::create (const juce::File& kit, const juce::File& folder, juce::String& error)
{
    if (kit != juce::File() && folder != juce::File())
    {
        error = "give either --kit or --folder, not both";
        return nullptr;
    }
    if (folder != juce::File())
    {
        if (! folder.isDirectory())
        {
            error = "sample folder not found: " + folder.getFullPathName();
            return nullptr;
        }
        return std::unique_ptr<LoadingKitSource> (new LoadingKitSource ({}, folder));
    }

    const auto file = kit != juce::File() ? kit : OfflineRender::defaultDemoKit();
    if (! kitIsReadable (file))
    {
        error = "cannot read kit " + file.getFullPathName();
        return nullptr;
    }
    return std::unique_ptr<LoadingKitSource> (new LoadingKitSource (file, {}));
}

std::unique_ptr<KestrelboxProcessor> LoadingKitSource::makeProcessor (juce::String&)
{
    auto processor = std::make_unique<KestrelboxProcessor>();
    if (kit != juce::File())
        processor->loadKit (kit);
    else
        processor->loadSampleFolder (folder);
    return processor;
}
