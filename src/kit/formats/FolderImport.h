#pragma once

#include "model/BankDescription.h"
#include "model/BankLimits.h"

#include <juce_core/juce_core.h>

/** A folder of loose samples as a bank: which pad each file belongs to, by the words of its
    name, and how several files of one pad become its velocity layers and round-robin
    variations.

    Names are split into words at "_", "-", spaces, dots, digits and case changes, and words run
    together are split against the vocabulary ("hhclosed" is "hh" + "closed"); the words' kind
    of drum (DrumKinds, as for every importer) chooses the pad. The first twelve pads are Kick, Snare, CH Hat, OH Hat, Low Tom, Mid Tom, Hi Tom, Crash, Ride, Clap, Cowbell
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
      splash, china and plain cymbals share the crash pad); a bell or cup is the ride's (a pad
      of its own beside a plain ride), a bell is the cowbell only with "cow" (or "cowbell");
    - rim, rimshot, sidestick, stick: the rimshot pad (also "SnareRim");
    - clap; tamb, tambourine, shaker, perc, conga and other hand percussion take free pads,
      one per instrument.

    Layers and variations: "vl", "vel" or "v" with a number ("Snare_vl2_rr1", "kick-V3") numbers
    the velocity layer (the lowest softest) and "rr" with a number the round-robin variation,
    in any case; without them, dynamic words order the layers (ghost, ppp, pp, p, mp, mf, f,
    ff, fff, soft, medium, hard, ...), in any case too. A set whose dynamics are all of Ghost,
    PP, P, MP, F and FF keeps those tokens' fixed ranges; any other set shares the range evenly.

    The bank grows past twelve pads, up to BankLimits::maxPads, until every sound has a pad;
    the report names what still did not fit. Each pad takes the General MIDI note and the
    output bus of its kind of drum (DrumKinds): a pedal hat plays 44 on whichever pad it lands.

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

    /** any: the bank a folder makes, of at least numPads pads and at most maxPads: only the
        pads that got files are listed, each with its layers, name, note and bus; the hat pads
        share a choke group. Sounds left over (more than maxPads) are named in report.dropped. */
    BankDescription describe (const juce::File& folder, int numPads, int maxPads = BankLimits::maxPads);

    /** any: the same for a given list of files (any folder), for the tests. */
    BankDescription describeFiles (const juce::Array<juce::File>& files, int minPads, int maxPads = BankLimits::maxPads);

    /** any: the files of one sound as its layers and variations, by the rules above (a folder
        of layers dropped on a pad). Empty for no files. */
    std::vector<LayerDescription> layersOf (const juce::Array<juce::File>& files);
}
