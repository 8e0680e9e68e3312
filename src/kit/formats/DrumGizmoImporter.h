#pragma once

#include "kit/formats/DrumGizmoKit.h"
#include "kit/formats/DrumGizmoMidimap.h"
#include "kit/formats/KitImporter.h"

/** any: the importer for DrumGizmo kits: a kit .xml whose root element is <drumkit> (often
    drumkit.xml, or named after the kit: "DRSKit_full.xml"), or a folder holding one. Each of
    the kit's microphones becomes a channel of the mixer, each instrument a pad, each of its
    samples a hit heard on every microphone at once. The MIDI map is the one beside the kit
    named like it (else the first by name), or KitImporter::Options::midimap. */
const KitImporter& drumGizmoImporter();

/** The steps of the importer, public for the tests, the fuzzer and the window's map choice. */
namespace DrumGizmoImport
{
    /** any: the kit document a file or folder means: the file itself when its root is
        <drumkit>; in a folder its drumkit.xml when that is one, else the first .xml in natural
        order that is. None when there is none. */
    juce::File kitDocument (const juce::File& fileOrFolder);

    /** any: the bank of a kit already read (DrumGizmoKit::read) with the map that plays it;
        the kit's report and the map's notes become the bank's report. False with the report's
        failure set when no instrument is left to play. */
    bool describe (const DrumGizmoKit::Kit& kit, const DrumGizmoMidimap::Map& map, BankDescription& bank);

    /** any: the MIDI maps beside the kit a file or folder means (DrumGizmoMidimap::mapsBeside),
        in natural order; empty when it is not a DrumGizmo kit. */
    juce::Array<juce::File> midimapsOf (const juce::File& fileOrFolder);
}
