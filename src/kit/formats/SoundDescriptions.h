#pragma once

#include "model/BankDescription.h"

/** How a single file or a velocity-layer folder reads as a pad's layers. */
namespace SoundDescriptions
{
    /** any: one full-range layer holding the file. */
    std::vector<LayerDescription> ofFile (const juce::File& file);

    /** any: the folder's audio files as one sound's layers and variations, by the naming rules
        of FolderImport ("Snare_PP_1", "snare_mf", "Snare_vl2_rr1"); empty when the folder holds
        no audio file. */
    std::vector<LayerDescription> ofFolder (const juce::File& folder);

    /** any: a file or a folder, whichever the path is. */
    std::vector<LayerDescription> ofPath (const juce::File& fileOrFolder);

    /** any: the pad name a loaded file or folder suggests ("Snare_01.wav" -> "Snare_01"). */
    juce::String nameFor (const juce::File& fileOrFolder);
}
