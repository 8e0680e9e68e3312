/*
 * Merges linked source numbers into sets with a union-find and gives each set one choke group.
 * use() and link() build the sets; the first groupFor() numbers them all at once and keeps the
 * answer. Every use and link must therefore come before it: a later link changes nothing, and a
 * number first used later gets -1.
 */
#include "kit/formats/ChokeGroups.h"

#include <algorithm>

void ChokeGroups::use (juce::int64 g)
{
    if (g < 0 || parent.count (g) != 0)
        return;
    parent[g] = g;
    firstUse.push_back (g);
}

juce::int64 ChokeGroups::root (juce::int64 g)
{
    // Path halving; the map stays small (at most the kit's distinct numbers).
    while (parent[g] != g)
    {
        parent[g] = parent[parent[g]];
        g = parent[g];
    }
    return g;
}

void ChokeGroups::link (juce::int64 a, juce::int64 b)
{
    if (a < 0 || b < 0)
        return;
    use (a);
    use (b);
    const auto ra = root (a), rb = root (b);
    // The smaller root wins, so the order of the arguments does not matter: after link (5, 2) and
    // link (9, 5) all three have root 2.
    if (ra != rb)
        parent[std::max (ra, rb)] = std::min (ra, rb);
}

int ChokeGroups::groupFor (juce::int64 g)
{
    if (g < 0 || parent.count (g) == 0)
        return -1;

    if (! numbered)
    {
        numbered = true;
        int next = 1;
        std::map<juce::int64, int> byRoot;
        for (auto source : firstUse)
        {
            const auto r = root (source);
            auto found = byRoot.find (r);
            if (found == byRoot.end())
            {
                // Using 40, then 3, then linking 3 with 12 gives 40 group 1, and 3 and 12 group 2.
                // A set past the limit is stored as -1, so it is counted as dropped once however
                // many numbers it holds.
                const int number = next <= maxGroups ? next : -1;
                if (number < 0)
                    ++dropped;
                ++next;
                found = byRoot.emplace (r, number).first;
            }
            numbers[source] = found->second;
        }
    }

    const auto found = numbers.find (g);
    return found != numbers.end() ? found->second : -1;
}

juce::StringArray ChokeGroups::notes() const
{
    juce::StringArray result;
    if (dropped > 0)
        result.add (juce::String (dropped) + " choke group" + (dropped == 1 ? "" : "s")
                    + " beyond the " + juce::String (maxGroups) + " available were left without choke");
    return result;
}
