#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** Turns a format's own choke numbers (SoundFont exclusive classes up to 127, SFZ group and
    off_by numbers, Hydrogen mute groups) into the instrument's choke groups 1..32.

    A pad choke group is mutual: every pad in it silences the others. Formats that say "A is cut
    by B" without B being cut by A are linked into one shared group, which is the nearest the
    instrument can play; the caller notes that it happened.

    Plain value: use from one thread at a time. */
class ChokeGroups
{
public:
    /** any: a group the kit uses (numbers below zero mean "none" and are ignored). */
    void use (juce::int64 sourceGroup);

    /** any: the two source groups end up in the same choke group. */
    void link (juce::int64 a, juce::int64 b);

    /** any: the choke group 1..32 of a source group, or -1 for none (negative, never used, or
        beyond the 32 groups available, which the notes then mention). Numbers are given in
        order of first use, so the result does not depend on the format's numbering. */
    int groupFor (juce::int64 sourceGroup);

    /** any: anything the renumbering could not keep ("groups beyond 32 were dropped"). */
    juce::StringArray notes() const;

    static constexpr int maxGroups = 32;

private:
    juce::int64 root (juce::int64 g);

    std::map<juce::int64, juce::int64> parent;
    std::vector<juce::int64> firstUse;
    std::map<juce::int64, int> numbers;
    bool numbered = false;
    int dropped = 0;
};
