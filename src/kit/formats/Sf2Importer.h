#pragma once

#include "kit/formats/KitImporter.h"

class Sf2File;

/** any: the importer for SoundFont 2 drum kits: a preset of bank 128 (or the file's only
    preset), one pad per key that has zones. Samples stay inside the .sf2: each layer refers to
    its stretch of the sample chunk, which Sf2File::readSample() decodes. */
const KitImporter& sf2Importer();

namespace Sf2Kit
{
    /** any: the bank of one preset of an already read file (preset: an index into its presets,
        as the importer's choices give them, or -1 for the first drum preset). */
    bool describe (const Sf2File& sf2, const juce::File& file, int preset, BankDescription& bank);
}
