#include "kit/NaturalOrder.h"

// The one order of names in the program: layer folders, folder imports and the renderer's
// batches all sort with it, so a kit and a batch list the same files the same way.
namespace
{
    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    /** Lower case for the scripts file names are written in, from fixed tables: the C
        library's towlower depends on the locale, and the order must not. */
    juce::juce_wchar foldCase (juce::juce_wchar c)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7)   // ASCII, Latin-1
            || (c >= 0x391 && c <= 0x3ab && c != 0x3a2)                        // Greek
            || (c >= 0x410 && c <= 0x42f))                                     // Cyrillic
            return c + 0x20;
        if (c >= 0x400 && c <= 0x40f)
            return c + 0x50;
        if ((c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14a && c <= 0x177))   // Latin Extended-A pairs
            return c | 1;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
            return (c & 1) != 0 ? c + 1 : c;
        return c;
    }

    /** -1, 0 or 1: the natural comparison ignoring case; leading zeros counted apart. */
    int naturalCompare (juce::String::CharPointerType a, juce::String::CharPointerType b, int& zerosTieBreak)
    {
        for (;;)
        {
            if (a.isEmpty() || b.isEmpty())
                return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);

            if (isDigit (*a) && isDigit (*b))
            {
                int zerosA = 0, zerosB = 0;
                while (*a == '0') { ++a; ++zerosA; }
                while (*b == '0') { ++b; ++zerosB; }
                auto endA = a, endB = b;
                int digitsA = 0, digitsB = 0;
                while (isDigit (*endA)) { ++endA; ++digitsA; }
                while (isDigit (*endB)) { ++endB; ++digitsB; }
                if (digitsA != digitsB)
                    return digitsA < digitsB ? -1 : 1;
                for (; a != endA; ++a, ++b)
                    if (*a != *b)
                        return *a < *b ? -1 : 1;
                if (zerosTieBreak == 0 && zerosA != zerosB)
                    zerosTieBreak = zerosA < zerosB ? -1 : 1;
                continue;
            }

            const auto ca = foldCase (*a);
            const auto cb = foldCase (*b);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            ++a;
            ++b;
        }
    }
}

int NaturalOrder::compare (const juce::String& a, const juce::String& b)
{
    int zerosTieBreak = 0;
    if (const auto order = naturalCompare (a.getCharPointer(), b.getCharPointer(), zerosTieBreak); order != 0)
        return order;
    if (zerosTieBreak != 0)
        return zerosTieBreak;
    const auto raw = a.compare (b);   // code points: distinct names never tie
    return (raw > 0) - (raw < 0);
}
