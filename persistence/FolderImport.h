#pragma once

#include "engine/BankDescription.h"

#include <juce_core/juce_core.h>

/** A folder of loose samples as a bank: which pad each file belongs to, by the words of its
    name, and how several files of one pad become its velocity layers and round-robin
    variations.

    Names are split into words at "_", "-", spaces, dots, digits and case changes, and words run
    together are split against the vocabulary ("hhclosed" is "hh" + "closed"). The first twelve
    pads are Kick, Snare, CH Hat, OH Hat, Low Tom, Mid Tom, Hi Tom, Crash, Ride, Clap, Cowbell
    and Rimshot:

    - kick, bd, bassdrum, kik; snare, sd, sn, snr;
    - hh, hihat, hat with closed/open/pedal/foot (also cl, op, pd, chh, ohh); a hat with no word
      is closed; pedal and foot hats belong to the closed hat's pad (the same closed sound, played
      by the foot): they take it when there is no plain closed hat, else the first free pad; every
      hat pad is in choke group 1, so each cuts the others;
    - tom with low/mid/hi/high, floor (low); toms told apart only by a number written against
      the word ("Tom1", "PearlTom2") are numbered from the top of the kit: the lowest number is
      the high tom; a number set apart ("tom_03") numbers the takes of one tom;
    - crash, ride, splash, china, cymbal (the last cymbal word decides: "CrashRide" is a ride;
      splash, china and plain cymbals share the crash pad); bell with ride is the ride, cowbell
      and a plain bell the cowbell;
    - rim, rimshot, sidestick, stick: the rimshot pad (also "SnareRim");
    - clap; tamb, tambourine, shaker, perc, conga and other hand percussion take free pads,
      one per instrument.

    Several sounds for one pad: the sound whose name carries the fewest other words keeps the
    pad ("HatClosed" before "HatChoke", "Crash" before "Splash"), the others take free pads.
    Files without a usable word fill the lowest free pads one by one in natural order. */
namespace FolderImport
{
    /** Where a sound goes: one of the twelve pads, a free pad, or nowhere in particular. */
    enum PadClass : int
    {
        kick, snare, closedHat, openHat, lowTom, midTom, highTom, crash, ride, clap, cowbell, rimshot,
        numKeywordPads,
        freePad = 100,      // a known instrument without a pad of its own (tambourine, ...)
        noKeyword = -1
    };

    /** The words of a file name (without extension), lower case, with run-together words split. */
    juce::StringArray wordsOf (const juce::String& fileNameWithoutExtension);

    /** any: the keyword pad of a file by its name alone (0..11), freePad, or -1 (noKeyword).
        Toms numbered by name ("Tom1") answer midTom here; describe() spreads them. */
    int keywordPadFor (const juce::File& file);

    /** any: the accepted audio files directly inside the folder, in natural order ignoring case. */
    juce::Array<juce::File> sortedAudioFiles (const juce::File& folder);

    /** any: the bank a folder makes for numPads pads: only the pads that got files are listed,
        each with its layers; the closed and open hat pads share a choke group. Files left over
        (more sounds than pads) are listed in the report's notes. */
    BankDescription describe (const juce::File& folder, int numPads);

    /** any: the same for a given list of files (any folder), for the tests. */
    BankDescription describeFiles (const juce::Array<juce::File>& files, int numPads);

    /** any: the first file of each pad in use, as an index into `files` or -1. */
    std::vector<int> assignFilesToPads (const juce::Array<juce::File>& files, int numPads);
}
