#include "DrumPad.h"
#include "LayerFolder.h"
#include "SampleDecoder.h"

void DrumPad::loadSample (const juce::File& file, juce::AudioFormatManager& formatManager)
{
    // Decode first: a file that cannot be read must leave the pad exactly as it was.
    auto sample = SampleDecoder::decode (file, formatManager);
    if (sample == nullptr)
        return;
    installLayers (LayerFolder::singleSample (std::move (sample)), file);
}

void DrumPad::loadLayerFolder (const juce::File& folder, juce::AudioFormatManager& formatManager)
{
    if (! folder.isDirectory())
        return;

    // Look before removing anything: a folder without audio files keeps the pad as it was.
    const auto files = LayerFolder::listAudioFiles (folder);
    if (files.isEmpty())
        return;

    installLayers (LayerFolder::build (files, formatManager), folder);
}
