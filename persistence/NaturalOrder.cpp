#include "NaturalOrder.h"

int NaturalOrder::compare (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer(), q = b.getCharPointer();

    while (! p.isEmpty() && ! q.isEmpty())
    {
        if (juce::CharacterFunctions::isDigit (*p) && juce::CharacterFunctions::isDigit (*q))
        {
            // Compare the digit runs by value without converting (they may be longer than any
            // integer): skip leading zeros, then the longer run is larger, then digit by digit.
            while (*p == '0') ++p;
            while (*q == '0') ++q;
            auto pEnd = p, qEnd = q;
            int pLen = 0, qLen = 0;
            while (juce::CharacterFunctions::isDigit (*pEnd)) { ++pEnd; ++pLen; }
            while (juce::CharacterFunctions::isDigit (*qEnd)) { ++qEnd; ++qLen; }
            if (pLen != qLen)
                return pLen < qLen ? -1 : 1;
            for (; p != pEnd; ++p, ++q)
                if (*p != *q)
                    return *p < *q ? -1 : 1;
            continue;
        }

        const auto c = juce::CharacterFunctions::toLowerCase (*p);
        const auto d = juce::CharacterFunctions::toLowerCase (*q);
        if (c != d)
            return c < d ? -1 : 1;
        ++p;
        ++q;
    }

    if (p.isEmpty() && q.isEmpty())
        return a.compare (b);   // equal ignoring case and zeros: any fixed order keeps sorts stable
    return p.isEmpty() ? -1 : 1;
}
