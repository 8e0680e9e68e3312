#pragma once

#include "kit/formats/DrumGizmoKit.h"

#include <juce_core/juce_core.h>

#include <vector>

/** A DrumGizmo kit's MIDI map: which notes play which instrument, from a midimap.xml
    (<midimap><map note="36" instr="KDrum"/>...</midimap>) beside the kit.

    Kits often ship several maps (one per variant of the kit: "Kit_full.xml" beside
    "Midimap_full.xml", "Midimap_basic.xml"). The one named like the kit is taken, else the first
    in natural order, and the map's notes say which and what else was there. A file the user
    names takes the place of all of them. All functions run on any thread; those that take a
    File read the disk. */
namespace DrumGizmoMidimap
{
    inline constexpr int maxEntries = 1024;
    inline constexpr juce::int64 maxXmlBytes = 1024 * 1024;
    inline constexpr int maxFilesLooked = 256;      // .xml files beside a kit looked into

    struct Entry
    {
        int note = 0;                    // 0 to 127
        juce::String instrument;
    };

    struct Map
    {
        juce::File file;                 // the map read; none when the kit has no map
        std::vector<Entry> entries;      // in the file's order
        juce::StringArray notes;         // which map was taken and why, and what was wrong in it
    };

    /** any: the entries of a midimap document; false with a note when it is not one. */
    bool readXml (const void* data, size_t numBytes, Map& map);

    /** any: the MIDI maps beside a kit file: the .xml files in its folder whose root element is
        <midimap>, in natural order. */
    juce::Array<juce::File> mapsBeside (const juce::File& kitFile);

    /** any: which of `maps` goes with the kit: the first named like it (the map's name with
        "midimap" taken out is the kit file's name, the part of it after its first "_" or "-",
        or the kit's name), else the first; none when there are none. `why` says which. */
    juce::File choose (const juce::Array<juce::File>& maps, const juce::File& kitFile, const juce::String& kitName,
                       juce::String& why);

    /** any: the map for a kit: `explicitFile` when one is given, else the one choose() takes
        among mapsBeside. An empty map (with a note) when there is none or it cannot be read. */
    Map read (const juce::File& kitFile, const juce::String& kitName, const juce::File& explicitFile = {});

    /** What a map gives each of a kit's instruments. */
    struct Assignment
    {
        std::vector<std::vector<int>> notesPerInstrument;   // in the kit's instrument order, each ascending
        juce::StringArray notes;                            // entries naming no instrument of the kit, and
                                                            // instruments no note plays
    };

    /** any: the notes that play each instrument of the kit. */
    Assignment assign (const DrumGizmoKit::Kit& kit, const Map& map);
}
