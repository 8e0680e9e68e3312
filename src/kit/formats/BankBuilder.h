#pragma once

#include "kit/formats/ChokeGroups.h"
#include "model/BankDescription.h"
#include "model/BankLimits.h"

#include <juce_core/juce_core.h>

/** Builds a BankDescription from a kit of another format, one pad at a time: the one place an
    importer's pads get their defaults, palette colour and counts, where the bank's caps are
    kept with the same words in the report whichever format arrives, and where the bank is
    finished (choke notes, output buses by kind, BankLimits). An importer keeps only what is
    its own format's: reading the file and what its values mean.

    Plain value over the bank it is given: use from one thread at a time (any thread). */
class BankBuilder
{
public:
    /** any: builds into `bank` (and its report), taking at most `padCapacity` pads (clamped to
        0..BankLimits::maxPads). */
    explicit BankBuilder (BankDescription& bank, int padCapacity = BankLimits::maxPads);

    /** any: how many pads the bank may hold. */
    int padCapacity() const noexcept { return capacity; }

    /** any: of `offered` pads (a format's keys or instruments, named by `things`), how many the
        bank takes; the bank holds that many pads. The rest are noted in the report, in the one
        wording ("16 keys beyond the first 64 were not loaded"). */
    int take (int offered, const juce::String& things);

    /** any: the bank holds `numPads` pads, as far as its capacity allows. */
    void holdPads (int numPads);

    /** any: a pad at `index` with its table defaults and the palette colour of its place among
        the bank's pads (the default bank's name, which the importer usually replaces). */
    PadDescription newPad (int index) const;

    /** any: sets one of a pad's settings, kept inside its range. */
    static void set (PadDescription& pad, int setting, double value);

    /** any: whether a pad of `layersSoFar` layers takes one more; when it does not, the report
        says so for the pad named `padName`. Lets an importer stop reading layers no pad holds. */
    bool takesLayer (const juce::String& padName, int layersSoFar);

    /** any: a layer over MIDI velocities `low` to `high` (0..127, inclusive), at unity gain
        and no tuning, with no samples yet. */
    static LayerDescription layerOfVelocities (int low, int high);

    /** any: `count` of the kit's `things` ("zones", "regions") were left out because they
        sound at once with another on the same key and velocities: a pad plays one sample per
        hit. Says nothing when count is 0. */
    void leftOutSoundingTogether (int count, const juce::String& things);

    /** any: whole sounds that found no pad (`files` files in all, named by `soundNames`): the
        report lists them by name. */
    void leftOut (int files, const juce::StringArray& soundNames);

    /** any: adds the pad to the bank, counting it (when it plays anything), its layers and its
        files: `files` when given, else one per variation. */
    void add (PadDescription pad, int files = -1);

    /** any: the kit's choke numbers, renumbered into the instrument's groups. */
    ChokeGroups& chokes() noexcept { return chokeGroups; }

    /** any: adds what renumbering the chokes could not keep to the report's notes now (finish
        does, when nothing did before). */
    void noteChokes();

    /** How finish sets the output buses. */
    enum class Buses
    {
        byNameOrKitNote,   // the kit's own MIDI notes say what a pad is when its name does not
        byName,            // the notes were made up (by position): only names count
        asAdded            // the importer chose each pad's bus already
    };

    /** any: finishes the bank: choke notes, the output buses, and every cap of BankLimits. */
    void finish (Buses buses);

private:
    BankDescription& bank;
    int capacity;
    ChokeGroups chokeGroups;
    bool chokesNoted = false;
};
