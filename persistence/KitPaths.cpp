/*
 * Turns the sample paths written in kits into files on this machine, and computes evenly spaced
 * pad colours. Path lookup tries the name as written first and falls back to a slower walk through
 * the folders that ignores case, which helps kits made on systems where case does not matter.
 */
#include "KitPaths.h"

#include <cmath>

juce::File KitPaths::resolve (const juce::File& base, const juce::String& relativePath, bool searchIgnoringCase)
{
    const auto path = relativePath.replaceCharacter ('\\', '/').trim();
    if (path.isEmpty())
        return {};
    const auto exact = base.getChildFile (path);
    // An absolute path comes back even if nothing exists there, as does a missing relative one
    // when no search was asked for.
    if (exact.exists() || juce::File::isAbsolutePath (path) || ! searchIgnoringCase)
        return exact;

    // Part by part, ignoring case; listings are only read where the exact name is missing.
    auto current = base;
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
                // Bounds the time spent in a huge folder; a match after the first 20000 entries
                // counts as missing.
                if (++looked > 20000)
                    break;
                if (entry.getFile().getFileName().equalsIgnoreCase (part))
                {
                    match = entry.getFile();
                    break;
                }
            }
            // Giving up returns the path as written, not a half-corrected one.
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
    return file.isAChildOf (folder);
}

juce::uint32 KitPaths::paletteColour (int i, int n)
{
    // HSV with fixed saturation and value, worked out here to keep this code free of graphics.
    const double hue = n > 0 ? 6.0 * (double) juce::jlimit (0, n, i) / (double) n : 0.0;
    const double s = 0.6, v = 0.95;
    // For i = 1, n = 4 the hue is 1.5, so sector 1 with f = 0.5: r = q = 0.665, g = 0.95, b =
    // 0.38, giving 0xffaaf261. The remainder brings i = n, hue 6, back to sector 0.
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
