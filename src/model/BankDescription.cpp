/*
 * Builds a pad's starting state from the settings table and the default bank, and condenses a load
 * report into one status line. Both work on plain values and keep no state.
 */
#include "model/BankDescription.h"
#include "model/DefaultPadBank.h"

PadDescription PadDescription::defaults (int index)
{
    PadDescription pad;
    pad.index = index;
    for (int s = 0; s < Settings::numPadSettings; ++s)
        pad.settings[(size_t) s] = Settings::padDefault (index, s);

    // Positions past the table keep the struct's own colour and get a one-based name: index 12
    // becomes "Pad 13".
    if (index >= 0 && index < (int) std::size (defaultPadBank))
    {
        pad.name = defaultPadBank[index].name;
        pad.colour = defaultPadBank[index].colour;
    }
    else
    {
        pad.name = "Pad " + juce::String (index + 1);
    }
    return pad;
}

juce::String LoadReport::summary() const
{
    // A failure outranks a headline, and a headline replaces the counts and problems altogether.
    if (failed)
        return "Could not load " + (source.isNotEmpty() ? source : juce::String ("the kit")) + ": " + failure;
    if (headline.isNotEmpty())
        return headline;

    juce::String line = "Loaded " + (source.isNotEmpty() ? source : juce::String ("kit")) + ": "
                      + juce::String (padsLoaded) + (padsLoaded == 1 ? " pad, " : " pads, ")
                      + juce::String (filesLoaded) + (filesLoaded == 1 ? " file" : " files");

    juce::StringArray problems;
    if (! missing.isEmpty()) problems.add (juce::String (missing.size()) + " missing");
    if (! refused.isEmpty()) problems.add (juce::String (refused.size()) + " refused");
    // A single loss is quoted in full; two or more shrink to a count such as "2 parts left out".
    if (! dropped.isEmpty()) problems.add (dropped.size() == 1 ? dropped[0] : juce::String (dropped.size()) + " parts left out");
    if (! problems.isEmpty())
        line << "; " << problems.joinIntoString (", ");
    return line;
}
