/*
 * Resolves the paths a kit names to files on this disk, tests whether a file lies under a folder,
 * spreads colours over the hue circle and turns a kit's bytes into text. The functions share no
 * state and can be called in any order. The path lookup may list folders, which makes it the
 * costly one; the text reader relies on PadBankXml for the UTF-8 attempt and falls back to its own
 * conversion.
 */
#include "kit/KitPaths.h"
#include "kit/PadBankXml.h"

#include <cmath>

juce::File KitPaths::resolve (const juce::File& base, const juce::String& relativePath, bool searchIgnoringCase)
{
    const auto path = relativePath.replaceCharacter ('\\', '/').trim();
    if (path.isEmpty())
        return {};
    const auto exact = base.getChildFile (path);
    if (exact.exists() || juce::File::isAbsolutePath (path) || ! searchIgnoringCase)
        return exact;

    // Part by part, ignoring case; listings are only read where the exact name is missing.
    auto current = base;
    // On a case-sensitive disk holding samples/snare.wav, "Samples\Snare.WAV" is looked up as
    // "Samples", then "Snare.WAV", and ends at that file.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            current = current.getParentDirectory();
            continue;
        }
        auto next = current.getChildFile (part);
        if (! next.exists() && current.isDirectory())
        {
            juce::File match;
            int looked = 0;
            for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*", juce::File::findFilesAndDirectories))
            {
                // The count starts afresh for each part, so a part is compared with at most 20000
                // entries; a match further on counts as missing.
                if (++looked > 20000)
                    break;
                if (entry.getFile().getFileName().equalsIgnoreCase (part))
                {
                    match = entry.getFile();
                    break;
                }
            }
            if (match == juce::File())
                return exact;
            next = match;
        }
        current = next;
    }
    return current;
}

bool KitPaths::isInside (const juce::File& file, const juce::File& folder)
{
    // By the path text: juce::File::isAChildOf recurses once per path part, and a damaged kit
    // can name a path of tens of thousands of parts. Both paths are already free of "..".
    const auto parent = folder.getFullPathName();
    if (parent.isEmpty())
        return false;
    // The closing slash keeps /kits/ab/x.wav from counting as inside /kits/a. The root already
    // ends with one.
    const auto prefix = parent.endsWithChar ('/') ? parent : parent + "/";
    const auto path = file.getFullPathName();
    return path.length() > prefix.length() && path.startsWith (prefix);
}

juce::uint32 KitPaths::paletteColour (int i, int n)
{
    // HSV with fixed saturation and value, worked out here to keep this code free of graphics.
    const double hue = n > 0 ? 6.0 * (double) juce::jlimit (0, n, i) / (double) n : 0.0;
    const double s = 0.6, v = 0.95;
    // An i equal to n gives hue 6, which the remainder brings back to sector 0, the colour of item
    // 0. Item 1 of 3 has hue 2 and f 0, giving the bytes 97, 242, 97.
    const int sector = (int) hue % 6;
    const double f = hue - std::floor (hue);
    const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    double r = v, g = t, b = p;
    switch (sector)
    {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
    }
    auto byte = [] (double x) { return (juce::uint32) juce::jlimit (0, 255, (int) std::lround (x * 255.0)); };
    return 0xff000000u | (byte (r) << 16) | (byte (g) << 8) | byte (b);
}

juce::String KitPaths::textFromBytes (const void* data, size_t numBytes)
{
    juce::String text;
    if (PadBankXml::textFromBytes (data, numBytes, text))
        return text;

    // Latin-1 byte values are Unicode code points, so each byte is widened unchanged: 0xe9 becomes
    // U+00E9. Zero bytes are dropped, because the string would end at the first one.
    auto* bytes = static_cast<const juce::uint8*> (data);
    juce::Array<juce::juce_wchar> chars;
    chars.ensureStorageAllocated ((int) juce::jmin (numBytes, (size_t) (1 << 28)) + 1);
    for (size_t i = 0; i < numBytes && chars.size() < (1 << 28); ++i)
        if (bytes[i] != 0)
            chars.add ((juce::juce_wchar) bytes[i]);
    // The string constructor gets no length and finds the end by this zero.
    chars.add (0);
    return juce::String (juce::CharPointer_UTF32 (chars.getRawDataPointer()));
}
