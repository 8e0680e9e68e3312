/*
 * Reads and decodes one kit up front, then builds processors from the result on request.
 * SharedKitSource::create takes a description from a kit file or a sample folder, decodes its
 * samples and keeps both beside the load report. makeProcessor hands them to a new processor, so
 * create has to succeed first.
 */
#include "KitSource.h"

#include "OfflineRender.h"
#include "engine/BankLoader.h"
#include "persistence/FolderImport.h"
#include "persistence/KitImporter.h"

std::unique_ptr<SharedKitSource> SharedKitSource::create (const juce::File& kit, const juce::File& folder,
                                                          juce::String& error, juce::StringArray* problems)
{
    if (kit != juce::File() && folder != juce::File())
    {
        error = "give either --kit or --folder, not both";
        return nullptr;
    }

    std::unique_ptr<SharedKitSource> source (new SharedKitSource());
    if (folder != juce::File())
    {
        if (! folder.isDirectory())
        {
            error = "sample folder not found: " + folder.getFullPathName();
            return nullptr;
        }
        source->bank = FolderImport::describe (folder, KestrelboxProcessor::defaultNumPads);
        if (source->bank.report.failed)
        {
            error = "cannot use the sample folder " + folder.getFullPathName() + ": " + source->bank.report.failure;
            return nullptr;
        }
    }
    else
    {
        // With neither argument given, the demo kit is used. The null test comes before the read,
        // so a file no importer claims ends in the same error path as one that fails to parse.
        const auto file = kit != juce::File() ? kit : OfflineRender::defaultDemoKit();
        const auto* format = KitImporters::find (file);
        if (format == nullptr || ! format->read (file, {}, source->bank))
        {
            error = "cannot read kit " + file.getFullPathName()
                  + (source->bank.report.failure.isNotEmpty() ? ": " + source->bank.report.failure : juce::String());
            return nullptr;
        }
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto decoded = BankLoader::decode (source->bank, formats);
    source->sets = std::move (decoded.sets);
    source->missing = std::move (decoded.missingPerPad);
    source->report = decoded.report;

    // Filled before the check below, so the caller learns which files were missing or refused even
    // when a kit without sound makes this return nullptr.
    if (problems != nullptr)
    {
        for (const auto& m : source->report.missing)
            problems->add ("missing " + m);
        for (const auto& r : source->report.refused)
            problems->add ("refused " + r);
        problems->addArray (source->report.notes);
    }

    if (source->report.padsLoaded == 0)
    {
        error = "no pad has a sound (" + juce::String (source->report.missing.size()) + " files missing, "
              + juce::String (source->report.refused.size()) + " refused)";
        return nullptr;
    }
    return source;
}

std::unique_ptr<KestrelboxProcessor> SharedKitSource::makeProcessor (juce::String&)
{
    auto processor = std::make_unique<KestrelboxProcessor>();
    processor->installBank (bank, sets);
    // The missing list runs parallel to bank.pads, while index names the processor's pad: if
    // bank.pads[2].index is 5, missing[2] goes to pads[5]. The shorter list ends the loop.
    for (size_t i = 0; i < missing.size() && i < bank.pads.size(); ++i)
        processor->pads[(size_t) bank.pads[i].index].missingFiles = missing[i];
    return processor;
}

juce::StringArray SharedKitSource::padNames() const
{
    juce::StringArray names;
    for (int i = 0; i < bank.numPads && i < (int) bank.pads.size(); ++i)
        names.add (bank.pads[(size_t) i].name);
    return names;
}
