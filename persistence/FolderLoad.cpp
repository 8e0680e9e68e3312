#include "FolderImport.h"
#include "../engine/KestrelboxProcessor.h"
#include "../engine/LayerFolder.h"
#include "../engine/SampleDecoder.h"

void KestrelboxProcessor::loadSampleFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    const auto files = FolderImport::sortedAudioFiles (folder);
    const int padsInUse = numPads.load();
    const auto fileForPad = FolderImport::assignFilesToPads (files, padsInUse);

    // Decode every chosen file in parallel, then install pad by pad; a file that cannot be
    // read leaves its pad as it was (and the pad still counts as taken).
    juce::Array<juce::File> chosen;
    for (int index : fileForPad)
        if (index >= 0)
            chosen.add (files.getReference (index));
    if (chosen.isEmpty())
        return;

    auto decoded = SampleDecoder::decodeAll (chosen, formatManager);

    size_t next = 0;
    for (int pad = 0; pad < (int) fileForPad.size(); ++pad)
    {
        if (fileForPad[(size_t) pad] < 0)
            continue;
        auto& sample = decoded[next++];
        if (sample != nullptr)
        {
            const auto file = sample->file;
            pads[(size_t) pad].installLayers (LayerFolder::singleSample (std::move (sample)), file);
        }
    }

    collectGarbage();
    markBankChanged();
}
