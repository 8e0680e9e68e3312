#pragma once

#include "model/BankDescription.h"

#include <juce_core/juce_core.h>

#include <vector>

/** What kind of drum an instrument is, from its name (and, when the name says nothing, its
    MIDI note), and what follows from the kind: the General MIDI note a pad made for it plays
    and the output bus it goes to. Every importer asks here, so that a kit's snare reaches the
    Snare bus whatever position the kit gives it. */
namespace DrumKinds
{
    enum class Kind
    {
        unknown,
        kick, snare, sideStick, clap,
        closedHat, pedalHat, openHat,
        tom,
        crash, ride, rideBell, china, splash,
        tambourine, cowbell, vibraslap, bongo, conga, timbale, agogo, cabasa, maracas, shaker,
        whistle, guiro, claves, woodBlock, cuica, triangle, handPercussion
    };

    /** One kind: its label, its General MIDI notes (the first is the usual one; toms are
        listed from the lowest), and its output bus (an index into Settings::busName). */
    struct Row
    {
        Kind kind;
        const char* label;
        std::vector<int> notes;
        int bus;
    };

    /** any: the row of a kind (unknown has no notes and the percussion bus). */
    const Row& rowOf (Kind kind);

    /** any: the kind of an instrument's words (lower case, as FolderImport::wordsOf splits a
        name); unknown when they name none. */
    Kind ofWords (const juce::StringArray& words);

    /** any: the kind of an instrument by its name, else by its General MIDI note (pass -1 when
        the kit gives no note of its own). */
    Kind ofInstrument (const juce::String& name, int midiNote);

    /** any: the kind a General MIDI drum note plays, or unknown outside the drum map. */
    Kind ofNote (int midiNote);

    /** any: the output bus of a kind. */
    int busOf (Kind kind);

    /** any: sets each pad's output bus from its name and note; `notesAreTheKits` false when
        the notes were made up by the importer (position) rather than read from the kit. */
    void assignBuses (BankDescription& bank, bool notesAreTheKits);
}
