/*
 * Guesses from a microphone channel's name which output bus it belongs to and whether it is one
 * side of a stereo pair. wordsOf() cuts a name into lower-case words, and the keyword rules are
 * matched against the beginnings of those words. describe() turns a kit's channel list into mono
 * channel descriptions, taking the bus from busOf() and a hard pan only where both sides of a pair
 * are in the list.
 */
#include "kit/formats/DrumGizmoChannels.h"

#include <cstring>

namespace
{
    enum Bus { mainBus = 0, kickBus, snareBus, hiHatBus, tomsBus, cymbalsBus };

    struct Rule
    {
        int bus;
        juce::StringArray keywords;
    };

    /** The table of the header's comment, in the order it is tried. */
    const std::vector<Rule>& rules()
    {
        // Order matters, as the first rule to match wins: the room and overhead words come first
        // so that "Snare Room" goes to the main bus, not the snare's.
        static const std::vector<Rule> list {
            { mainBus,    { "overhead", "oh", "room", "amb" } },
            { kickBus,    { "kick", "kdrum", "bd" } },
            { snareBus,   { "snare", "sn" } },
            { hiHatBus,   { "hihat", "hh" } },
            { tomsBus,    { "tom", "floor" } },
            { cymbalsBus, { "ride", "crash", "china", "splash", "cymbal" } },
        };
        return list;
    }

    /** Words and adjacent pairs read together ("hi" "hat" as "hihat"). */
    juce::StringArray wordsAndPairs (const juce::String& name)
    {
        auto words = DrumGizmoChannels::wordsOf (name);
        const int single = words.size();
        // Bounded by the count taken beforehand, since the list grows as pairs are added. "Hi-Hat"
        // gives hi, hat and hihat, and only the last matches a keyword.
        for (int i = 0; i + 1 < single; ++i)
            words.add (words[i] + words[i + 1]);
        return words;
    }

    // Matches beginnings only: "toms" is found by "tom", but "bottom" is not.
    bool startsAny (const juce::StringArray& words, const juce::StringArray& keywords)
    {
        for (const auto& w : words)
            for (const auto& k : keywords)
                if (w.startsWith (k))
                    return true;
        return false;
    }

    /** A name's side: -1 left, 1 right, 0 none; `base` is the name without it, lower case. */
    int sideOf (const juce::String& name, juce::String& base)
    {
        const auto lower = name.toLowerCase();
        const std::pair<const char*, int> suffixes[] = { { "left", -1 }, { "right", 1 }, { "l", -1 }, { "r", 1 } };
        // The length test keeps a name that is nothing but a suffix, such as "L", from becoming a
        // side with an empty base. The ending need not be a separate word, so "Floor" counts as a
        // right side here; describe() sorts such cases out.
        for (const auto& [suffix, side] : suffixes)
            if (lower.endsWith (suffix) && lower.length() > (int) std::strlen (suffix))
            {
                base = lower.dropLastCharacters ((int) std::strlen (suffix));
                return side;
            }
        return 0;
    }
}

// Cuts at anything that is not a letter or digit, between a lower-case and an upper-case letter,
// and between letters and digits: "KickIn2_L" gives kick, in, 2, l. A run of capitals is not cut,
// so "OHLeft" stays one word, ohleft. Separators at the ends or in a row leave empty words, which
// are removed at the end.
juce::StringArray DrumGizmoChannels::wordsOf (const juce::String& name)
{
    juce::StringArray words;
    juce::String word;
    juce::juce_wchar previous = 0;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! juce::CharacterFunctions::isLetterOrDigit (c))
        {
            words.add (word);
            word.clear();
            previous = 0;
            continue;
        }
        const bool lowerToUpper = juce::CharacterFunctions::isLowerCase (previous) && juce::CharacterFunctions::isUpperCase (c);
        const bool letterDigit = previous != 0 && juce::CharacterFunctions::isDigit (previous) != juce::CharacterFunctions::isDigit (c);
        if (lowerToUpper || letterDigit)
        {
            words.add (word);
            word.clear();
        }
        word += juce::CharacterFunctions::toLowerCase (c);
        previous = c;
    }
    words.add (word);
    words.removeEmptyStrings();
    return words;
}

// The rules are the outer loop, so an earlier rule matching the last word beats a later one
// matching the first. A name no rule knows goes to the main bus.
int DrumGizmoChannels::busOf (const juce::String& name)
{
    const auto words = wordsAndPairs (name);
    for (const auto& rule : rules())
        if (startsAny (words, rule.keywords))
            return rule.bus;
    return mainBus;
}

std::vector<MicChannelDescription> DrumGizmoChannels::describe (const juce::StringArray& channels, juce::StringArray& notes)
{
    static const juce::StringArray pairedKinds { "overhead", "oh", "room", "amb" };

    std::vector<juce::String> bases ((size_t) channels.size());
    std::vector<int> sides ((size_t) channels.size(), 0);
    // All sides are worked out before any channel is described, since a partner may stand later in
    // the list.
    for (int i = 0; i < channels.size(); ++i)
    {
        sides[(size_t) i] = sideOf (channels[i], bases[(size_t) i]);
        // Drops sides of anything but overhead and room microphones: "Floor" loses the side its
        // final r gave it, and "Tom L" is not taken for half of a stereo pair.
        if (sides[(size_t) i] != 0 && ! startsAny (wordsOf (bases[(size_t) i]), pairedKinds))
            sides[(size_t) i] = 0;
    }

    std::vector<MicChannelDescription> result;
    for (int i = 0; i < channels.size(); ++i)
    {
        MicChannelDescription mic;
        mic.name = channels[i];
        mic.numChannels = 1;
        mic.bus = busOf (channels[i]);
        const int side = sides[(size_t) i];
        bool partnered = false;
        // A partner has the opposite side and exactly the same base: "OHLeft" and "OHRight" share
        // "oh" and are panned -1 and 1. "OH L" would not pair with "OHRight", as its base keeps
        // the space. A side without a partner keeps its default pan and adds no note.
        for (int j = 0; j < channels.size() && side != 0 && ! partnered; ++j)
            partnered = j != i && sides[(size_t) j] == -side && bases[(size_t) j] == bases[(size_t) i];
        if (partnered)
        {
            mic.pan = (float) side;
            mic.panGuessed = true;
            notes.add (mic.name + " panned hard " + (side < 0 ? "left" : "right") + " (guessed from its name)");
        }
        result.push_back (mic);
    }
    return result;
}
