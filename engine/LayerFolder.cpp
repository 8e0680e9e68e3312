/*
 * Selects the audio files of a folder, puts them in an order that does not depend on the machine,
 * and maps dynamic tokens to velocity ranges. A listing passes each direct child through the name,
 * extension and file-type test, then sorts what is left by full path. The sort rests on one
 * comparison that walks two strings in step, with two tie-breaks behind it for names that differ
 * only in leading zeros or case.
 */
#include "LayerFolder.h"
#include "SampleDecoder.h"

#include <algorithm>

namespace
{
    struct TokenRange
    {
        const char* token;
        float low, high;
    };

    // Each range starts where the one before it ends, so together they cover 0 to 1 without a gap;
    // changing one bound means changing its neighbour too.
    constexpr TokenRange tokenRanges[] = {
        { "Ghost", 0.0f, 0.05f },
        { "PP", 0.05f, 0.15f },
        { "P", 0.15f, 0.35f },
        { "MP", 0.35f, 0.55f },
        { "F", 0.55f, 0.8f },
        { "FF", 0.8f, 1.0f },
    };
}

juce::Range<float> LayerFolder::velocityRangeForToken (const juce::String& token)
{
    for (const auto& r : tokenRanges)
        if (token == r.token)
            return { r.low, r.high };
    return { 0.0f, 1.0f };
}

bool LayerFolder::isListableAudioFile (const juce::File& file)
{
    return ! file.getFileName().startsWithChar ('.')
        && SampleDecoder::hasAcceptedExtension (file)
        && SampleDecoder::isRegularFile (file);
}

juce::Array<juce::File> LayerFolder::listAudioFiles (const juce::File& folder)
{
    juce::Array<juce::File> kept;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes))
        if (isListableAudioFile (f))
            kept.add (f);
    std::sort (kept.begin(), kept.end(), [] (const juce::File& a, const juce::File& b) { return naturalLess (a, b); });
    return kept;
}

namespace
{
    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    /** Lower case for the scripts file names are written in, from fixed tables: the C
        library's towlower depends on the locale, and the order must not. */
    juce::juce_wchar foldCase (juce::juce_wchar c)
    {
        // The lower-case letter sits 0x20 above its capital here, as 'A' 0x41 and 'a' 0x61. 0xd7
        // is the multiplication sign and 0x3a2 is unassigned, so both stay as they are.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7)   // ASCII, Latin-1
            || (c >= 0x391 && c <= 0x3ab && c != 0x3a2)                        // Greek
            || (c >= 0x410 && c <= 0x42f))                                     // Cyrillic
            return c + 0x20;
        if (c >= 0x400 && c <= 0x40f)
            return c + 0x50;
        // Capitals are even and their small letters follow them, so setting the low bit folds
        // 0x100 to 0x101 and leaves 0x101 alone.
        if ((c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14a && c <= 0x177))   // Latin Extended-A pairs
            return c | 1;
        // In these two stretches the capitals are the odd ones: 0x139 becomes 0x13a.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
            return (c & 1) != 0 ? c + 1 : c;
        return c;
    }

    /** -1, 0 or 1: the natural comparison ignoring case; leading zeros counted apart. */
    int naturalCompare (juce::String::CharPointerType a, juce::String::CharPointerType b, int& zerosTieBreak)
    {
        for (;;)
        {
            // A string that ends first sorts first, so a prefix comes before the longer name.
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
                // Without leading zeros, the run with more digits is the larger number: 2 against
                // 10 is one digit against two. No run is converted to an integer, so a long one
                // cannot overflow.
                if (digitsA != digitsB)
                    return digitsA < digitsB ? -1 : 1;
                for (; a != endA; ++a, ++b)
                    if (*a != *b)
                        return *a < *b ? -1 : 1;
                // Only the first run that differs in zeros counts. "007" against "7" gives 1, so
                // "7" goes first if nothing later decides.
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

bool LayerFolder::naturalLess (const juce::String& a, const juce::String& b)
{
    int zerosTieBreak = 0;
    if (const auto order = naturalCompare (a.getCharPointer(), b.getCharPointer(), zerosTieBreak); order != 0)
        return order < 0;
    if (zerosTieBreak != 0)
        return zerosTieBreak < 0;
    // "Snare" and "snare" get this far, and the capital goes first.
    return a.compare (b) < 0;   // code points: distinct names never tie
}

bool LayerFolder::naturalLess (const juce::File& a, const juce::File& b)
{
    return naturalLess (a.getFullPathName(), b.getFullPathName());
}

bool LayerFolder::pathLessIgnoringCase (const juce::File& a, const juce::File& b)
{
    return naturalLess (a, b);
}
