/*
 * Fills a BankDescription pad by pad and keeps its report in step. An importer first settles the
 * number of pads with take() or holdPads(), because newPad() picks colours by that number, then
 * adds its pads and calls finish() last. Choke numbers go through the ChokeGroups member, whose
 * losses reach the report once the pads have asked for their groups.
 */
#include "kit/formats/BankBuilder.h"
#include "kit/formats/DrumKinds.h"
#include "kit/KitPaths.h"

BankBuilder::BankBuilder (BankDescription& b, int padCapacity)
    : bank (b), capacity (BankLimits::padCapacity (padCapacity))
{
}

int BankBuilder::take (int offered, const juce::String& things)
{
    if (offered > capacity)
        bank.report.notes.add (juce::String (offered - capacity) + " " + things + " beyond the first "
                               + juce::String (capacity) + " were not loaded");
    holdPads (offered);
    return bank.numPads;
}

// Also what take() goes through, so a negative count ends up as 0 there too.
void BankBuilder::holdPads (int numPads)
{
    bank.numPads = juce::jlimit (0, capacity, numPads);
}

PadDescription BankBuilder::newPad (int index) const
{
    auto pad = PadDescription::defaults (index);
    pad.colour = KitPaths::paletteColour (index, bank.numPads);
    return pad;
}

void BankBuilder::set (PadDescription& pad, int setting, double value)
{
    pad.settings[(size_t) setting] = Settings::clamp (Settings::pad (setting), (float) value);
}

bool BankBuilder::takesLayer (const juce::String& padName, int layersSoFar)
{
    if (BankLimits::roomForLayer (layersSoFar))
        return true;
    bank.report.dropped.add (padName + ": layers beyond the first " + juce::String (BankLimits::maxLayersPerPad)
                             + " were not loaded");
    return false;
}

// Velocities become fractions of 127: 64 to 127 gives about 0.504 to 1.0.
LayerDescription BankBuilder::layerOfVelocities (int low, int high)
{
    LayerDescription layer;
    layer.velocityLow = (float) low / 127.0f;
    layer.velocityHigh = (float) high / 127.0f;
    return layer;
}

void BankBuilder::leftOutSoundingTogether (int count, const juce::String& things)
{
    if (count > 0)
        bank.report.notes.add (juce::String (count) + " " + things + " sounding together with another on the same key and velocities"
                               " were left out (a pad plays one sample per hit)");
}

// Files and sounds are counted apart because one sound can have several files: two sounds of seven
// files put "7 files" in the notes and both names in the dropped list.
void BankBuilder::leftOut (int files, const juce::StringArray& soundNames)
{
    if (files <= 0)
        return;
    bank.report.notes.add (juce::String (files) + " file" + (files == 1 ? "" : "s")
                           + " found no free pad and were not loaded");
    bank.report.dropped.add (juce::String (soundNames.size()) + (soundNames.size() == 1 ? " sound" : " sounds")
                             + " beyond " + juce::String (capacity) + " pads left out: " + soundNames.joinIntoString (", "));
}

void BankBuilder::add (PadDescription pad, int files)
{
    auto& report = bank.report;
    // Only a negative count means "work it out": layers of 3 and 2 samples then count as 5 files.
    // A given 0 stays 0.
    if (files < 0)
    {
        files = 0;
        for (const auto& layer : pad.layers)
            files += (int) layer.samples.size();
    }
    report.filesLoaded += files;
    report.layersLoaded += (int) pad.layers.size();
    // A pad without layers still joins the bank and keeps its place, but is not counted as loaded.
    // All counting comes before the push below, which moves the pad away.
    if (! pad.layers.empty())
        ++report.padsLoaded;
    bank.pads.push_back (std::move (pad));
}

// ChokeGroups finds out what it must drop during the first groupFor(), so calling this earlier
// adds nothing and still stops finish() from doing it. It does not look at the flag itself: a
// second call would repeat the notes.
void BankBuilder::noteChokes()
{
    bank.report.notes.addArray (chokeGroups.notes());
    chokesNoted = true;
}

// The caps are enforced last, so they apply to the bank with its buses already assigned.
void BankBuilder::finish (Buses buses)
{
    if (! chokesNoted)
        noteChokes();
    if (buses != Buses::asAdded)
        DrumKinds::assignBuses (bank, buses == Buses::byNameOrKitNote);
    BankLimits::enforce (bank);
}
